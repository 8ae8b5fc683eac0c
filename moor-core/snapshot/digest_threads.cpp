/*
 * Hashes pieces of caller-owned blocks on worker threads and tracks, block by block, how far the
 * hashing has come. submit() queues each piece under m_mutex with its block's ticket and its
 * entry's number; run() hashes it unlocked, stores a finished digest and calls piece_hashed().
 * That moves m_hashed forward, which wait_hashed() and take_digests() wait on.
 */
#include "moor-core/snapshot/digest_threads.h"

#include <algorithm>
#include <utility>

#include "moor-core/base/mutex.h"
#include "moor-core/base/thread_name.h"
#include "moor-core/snapshot/byte_stream.h"
#include "moor-core/snapshot/hashing_workers.h"

namespace moor::snapshot {
namespace {

// Entries smaller than this go on to the same thread, which then hashes a run
// of them without being woken for each.
constexpr std::uint64_t kRunBytes = 256 * 1024;

}  // namespace

DigestThreads::DigestThreads(std::size_t max_threads) : m_max_threads(std::max<std::size_t>(max_threads, 1)) {}

DigestThreads::~DigestThreads() {
  {
    MutexLock lock(m_mutex);
    m_stop = true;
  }
  for (Worker& worker : m_workers) worker.has_work.notify_all();
  for (Worker& worker : m_workers) {
    if (worker.thread.joinable()) worker.thread.join();
  }
}

// m_entry_worker outlives the call, so an entry that goes on in the next block stays with the
// thread whose hasher holds its beginning.
std::uint64_t DigestThreads::submit(std::span<const std::byte> block, std::span<const DigestPiece> pieces) {
  std::vector<Worker*> woken;
  std::uint64_t ticket = 0;
  {
    MutexLock lock(m_mutex);
    ticket = ++m_submitted;
    m_unhashed.push_back(0);
    for (const DigestPiece& piece : pieces) {
      if (m_entry_worker == nullptr) {
        m_entry_worker =
            &next_entry_worker(m_workers, m_last_worker, m_max_threads, kRunBytes, [this](Worker& worker) {
              worker.thread = std::thread([this, &worker] { run(worker); });
            });
        m_digests.emplace_back();
      }
      Worker& worker = *m_entry_worker;
      worker.queue.push_back(Piece{block.data() + piece.offset, piece.size, ticket,
                                   m_first_entry + m_digests.size() - 1, piece.ends_entry});
      worker.queued_bytes += piece.size;
      m_unhashed.back() += 1;
      // idle stays set until the loop is over, so the search keeps a worker given several pieces
      // from being notified twice.
      if (worker.idle && std::find(woken.begin(), woken.end(), &worker) == woken.end()) woken.push_back(&worker);
      if (piece.ends_entry) m_entry_worker = nullptr;
    }
    if (pieces.empty()) piece_hashed(ticket);  // nothing to wait for
    for (Worker* worker : woken) worker->idle = false;
  }
  for (Worker* worker : woken) worker->has_work.notify_one();
  return ticket;
}

void DigestThreads::wait_hashed(std::uint64_t ticket) {
  MutexLock lock(m_mutex);
  m_hashed_more.wait(m_mutex, [&]() REQUIRES(m_mutex) { return m_hashed >= ticket; });
}

std::vector<crypto::Sha256Digest> DigestThreads::take_digests() {
  MutexLock lock(m_mutex);
  // No piece may be in flight when m_first_entry moves: run() subtracts it from the piece's entry
  // number to find the digest's place.
  m_hashed_more.wait(m_mutex, [&]() REQUIRES(m_mutex) { return m_hashed >= m_submitted; });
  // An entry still open keeps its place for the blocks to come.
  const std::size_t open = m_entry_worker != nullptr ? 1 : 0;
  std::vector<crypto::Sha256Digest> finished(m_digests.begin(), m_digests.end() - static_cast<std::ptrdiff_t>(open));
  m_digests.erase(m_digests.begin(), m_digests.end() - static_cast<std::ptrdiff_t>(open));
  // With five digests and the last entry open, four go out, this grows by 4 and the open entry is
  // now at index 0.
  m_first_entry += finished.size();
  return finished;
}

// Blocks may finish out of order, but m_hashed passes only blocks with none unfinished before
// them. With m_hashed 4 and counts {2, 1}, finishing block 6 gives {2, 0} and moves nothing; the
// two pieces of block 5 then give {0, 0} and m_hashed becomes 6.
void DigestThreads::piece_hashed(std::uint64_t ticket) {
  if (ticket > m_hashed) {
    std::size_t& left = m_unhashed[ticket - m_hashed - 1];
    if (left > 0) --left;
  }
  bool grew = false;
  while (!m_unhashed.empty() && m_unhashed.front() == 0) {
    m_unhashed.pop_front();
    ++m_hashed;
    grew = true;
  }
  if (grew) m_hashed_more.notify_all();
}

void DigestThreads::run(Worker& worker) {
  set_thread_name("quillmoor-digest");
  // One hasher is enough: submit() changes worker only after ends_entry, so the pieces of two
  // entries never interleave in a queue.
  crypto::Sha256 hasher;
  MutexLock lock(m_mutex);
  for (;;) {
    if (!wait_for_piece(worker, m_mutex, m_stop)) return;
    const Piece piece = worker.queue.front();
    worker.queue.pop_front();
    lock.unlock();
    hasher.update(as_text(std::span(piece.data, piece.size)));
    crypto::Sha256Digest digest{};
    if (piece.ends_entry) digest = hasher.finish();
    lock.lock();
    if (piece.ends_entry) m_digests[piece.entry - m_first_entry] = digest;
    worker.queued_bytes -= piece.size;
    piece_hashed(piece.ticket);
  }
}

}  // namespace moor::snapshot

/*
 * Hashes queued blocks on a worker thread while the submitting thread carries on. Tickets are a
 * running count of blocks: submit raises m_submitted, the worker raises m_hashed in the same
 * order, and waiters compare the two. One mutex and one condition variable serve both directions.
 */
#include "moor-core/snapshot/digest_thread.h"

#include <utility>

#include "moor-core/base/mutex.h"
#include "moor-core/base/thread_name.h"
#include "moor-core/snapshot/byte_stream.h"

namespace moor::snapshot {

// m_thread is declared last, so the members that run() uses exist before the thread starts.
DigestThread::DigestThread() : m_thread([this] { run(); }) {}

DigestThread::~DigestThread() {
  {
    MutexLock lock(m_mutex);
    m_stop = true;
  }
  m_changed.notify_all();
  // The worker empties the queue before it stops, so submitted blocks must stay readable until
  // this join returns.
  m_thread.join();
}

std::uint64_t DigestThread::submit(std::span<const std::byte> block, std::span<const DigestPiece> pieces) {
  std::uint64_t ticket = 0;
  {
    MutexLock lock(m_mutex);
    m_jobs.push_back(Job{block, std::vector<DigestPiece>(pieces.begin(), pieces.end())});
    ticket = ++m_submitted;
  }
  m_changed.notify_all();
  return ticket;
}

void DigestThread::wait_hashed(std::uint64_t ticket) {
  MutexLock lock(m_mutex);
  m_changed.wait(m_mutex, [&]() REQUIRES(m_mutex) { return m_hashed >= ticket; });
}

std::vector<crypto::Sha256Digest> DigestThread::take_digests() {
  MutexLock lock(m_mutex);
  m_changed.wait(m_mutex, [&]() REQUIRES(m_mutex) { return m_hashed >= m_submitted; });
  return std::exchange(m_digests, {});
}

void DigestThread::run() {
  set_thread_name("quillmoor-digest");
  MutexLock lock(m_mutex);
  for (;;) {
    m_changed.wait(m_mutex, [&]() REQUIRES(m_mutex) { return m_stop || !m_jobs.empty(); });
    if (m_jobs.empty()) return;  // stopped with nothing left
    Job job = std::move(m_jobs.front());
    m_jobs.pop_front();
    // Hashing runs unlocked so that submit can queue more meanwhile. The hasher's state outlives
    // the job, which lets an entry span several blocks.
    lock.unlock();
    std::vector<crypto::Sha256Digest> finished;
    try {
      for (const DigestPiece& piece : job.pieces) {
        m_hasher.update(as_text(job.block.subspan(piece.offset, piece.size)));
        if (piece.ends_entry) finished.push_back(m_hasher.finish());
      }
    } catch (...) {
      // Out of memory: the digests that went missing make the writer's
      // count of entries disagree, which fails the archive.
      finished.clear();
    }
    lock.lock();
    m_digests.insert(m_digests.end(), finished.begin(), finished.end());
    // Counted even after a failed hash, or waiters would never wake.
    ++m_hashed;
    m_changed.notify_all();
  }
}

}  // namespace moor::snapshot

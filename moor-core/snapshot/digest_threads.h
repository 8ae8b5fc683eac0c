#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <thread>
#include <vector>

#include "moor-core/base/mutex.h"
#include "moor-core/crypto/sha256.h"

namespace moor::snapshot {

// One run of an entry's data inside a block handed to the digest threads.
struct DigestPiece {
  std::size_t offset = 0;  // in the block
  std::size_t size = 0;
  bool ends_entry = false;  // the entry's digest is complete after this piece
};

// Hashes the data of archive entries on threads of their own, so that
// hashing overlaps reading and writing and a stream of many files is hashed
// in parallel. The writing thread hands over whole blocks with the pieces of
// entry data they hold; each entry is hashed by one thread, in order, while
// the entries are spread over the threads (runs of small ones kept on one).
// Every finished digest is kept by entry number, so they come back in entry
// order whichever thread hashed them. Threads are started as the data needs
// them: a small archive costs one. Memory stays bounded by the caller's
// blocks: each waits until hashed before it is filled again. Owned and
// driven by one thread (the writer's); the destructor lets the digest
// threads hash what was handed over, then stops and joins them.
class DigestThreads {
 public:
  // At most `max_threads` digest threads (at least 1).
  explicit DigestThreads(std::size_t max_threads);
  ~DigestThreads();
  DigestThreads(const DigestThreads&) = delete;
  DigestThreads& operator=(const DigestThreads&) = delete;

  // Hands over a block: its bytes must stay unchanged until wait_hashed()
  // returns for the returned number. Blocks without pieces may be handed
  // over too.
  std::uint64_t submit(std::span<const std::byte> block, std::span<const DigestPiece> pieces);
  // Waits until every block up to the number `ticket` was hashed.
  void wait_hashed(std::uint64_t ticket);
  // Waits for every block handed over, then gives the digests of the entries
  // completed so far (32 raw bytes each, in entry order) and forgets them.
  std::vector<crypto::Sha256Digest> take_digests();

 private:
  struct Piece {
    const std::byte* data = nullptr;
    std::size_t size = 0;
    std::uint64_t ticket = 0;  // of the block it lies in
    std::size_t entry = 0;
    bool ends_entry = false;
  };
  struct Worker {
    std::deque<Piece> queue;
    std::uint64_t queued_bytes = 0;
    CondVar has_work;   // a piece was queued, or stop
    bool idle = false;  // waiting on has_work: only then is it woken
    std::thread thread;
  };

  void run(Worker& worker);
  void piece_hashed(std::uint64_t ticket) REQUIRES(m_mutex);

  Mutex m_mutex;
  CondVar m_hashed_more;  // m_hashed grew
  std::size_t m_max_threads;
  std::deque<Worker> m_workers;  // grown by the writing thread under m_mutex; queues guarded by m_mutex
  // Pieces not yet hashed of the blocks after m_hashed, oldest first.
  std::deque<std::size_t> m_unhashed GUARDED_BY(m_mutex);
  std::uint64_t m_submitted GUARDED_BY(m_mutex) = 0;
  std::uint64_t m_hashed GUARDED_BY(m_mutex) = 0;  // every block up to this number is hashed
  // The digests of the entries from m_first_entry on, by entry number.
  std::deque<crypto::Sha256Digest> m_digests GUARDED_BY(m_mutex);
  std::size_t m_first_entry GUARDED_BY(m_mutex) = 0;
  bool m_stop GUARDED_BY(m_mutex) = false;
  // The writing thread's own state (read by it under m_mutex in submit).
  Worker* m_entry_worker GUARDED_BY(m_mutex) = nullptr;  // of the open entry; null: none open
  Worker* m_last_worker GUARDED_BY(m_mutex) = nullptr;   // keeps the next entries while its queue is short
};

}  // namespace moor::snapshot

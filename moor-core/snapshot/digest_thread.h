#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "moor-core/base/mutex.h"
#include "moor-core/crypto/sha256.h"

namespace moor::snapshot {

// One run of an entry's data inside a block handed to the digest thread.
struct DigestPiece {
  std::size_t offset = 0;  // in the block
  std::size_t size = 0;
  bool ends_entry = false;  // the entry's digest is complete after this piece
};

// Hashes the data of archive entries on a thread of its own, so that hashing
// overlaps reading and writing. The writing thread hands over whole blocks
// with the pieces of entry data they hold; the digest thread hashes them in
// the order given, one entry after the other (entries never interleave), and
// keeps each finished digest. At most `capacity` blocks wait at a time, so
// memory stays bounded by the writer's blocks. Owned and driven by one thread
// (the writer's); the destructor stops and joins the digest thread.
class DigestThread {
 public:
  DigestThread();
  ~DigestThread();
  DigestThread(const DigestThread&) = delete;
  DigestThread& operator=(const DigestThread&) = delete;

  // Hands over a block: its bytes must stay unchanged until hashed_through()
  // reaches the returned number. Blocks without pieces may be handed over too.
  std::uint64_t submit(std::span<const std::byte> block, std::span<const DigestPiece> pieces);
  // Waits until every block up to the number `ticket` was hashed.
  void wait_hashed(std::uint64_t ticket);
  // Waits for every block handed over, then gives the digests of the entries
  // completed so far (32 raw bytes each, in entry order) and forgets them.
  std::vector<crypto::Sha256Digest> take_digests();

 private:
  struct Job {
    std::span<const std::byte> block;
    std::vector<DigestPiece> pieces;
  };

  void run();

  Mutex m_mutex;
  CondVar m_changed;
  std::deque<Job> m_jobs GUARDED_BY(m_mutex);
  std::uint64_t m_submitted GUARDED_BY(m_mutex) = 0;
  std::uint64_t m_hashed GUARDED_BY(m_mutex) = 0;
  std::vector<crypto::Sha256Digest> m_digests GUARDED_BY(m_mutex);
  bool m_stop GUARDED_BY(m_mutex) = false;
  crypto::Sha256 m_hasher;  // the digest thread's only
  std::thread m_thread;
};

}  // namespace moor::snapshot

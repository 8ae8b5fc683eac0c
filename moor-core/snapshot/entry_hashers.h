#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "moor-core/base/mutex.h"
#include "moor-core/base/result.h"
#include "moor-core/base/ui_language.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/crypto/sha256.h"

namespace moor::snapshot {

// Hashes the entries of an archive on several threads while one thread reads
// them. The reading thread reads each entry's data into buffer_space() and
// commits it; every entry is hashed by one thread, in order, and entries are
// spread over the threads, so a stream of many files is hashed in parallel.
// Memory is bounded: a fixed pool of 256 KiB buffers, several small entries
// sharing one; the reading thread waits for a free buffer when all are in
// use. begin_entry, buffer_space, commit and finish are called by one
// thread; the destructor stops and joins the hashing threads.
class EntryHashers {
 public:
  // At most `threads` hashing threads (at least 1).
  explicit EntryHashers(std::size_t threads);
  ~EntryHashers();
  EntryHashers(const EntryHashers&) = delete;
  EntryHashers& operator=(const EntryHashers&) = delete;

  // The number of hashing threads for this machine.
  static std::size_t default_threads();

  // Starts the next entry; its number counts from 0.
  std::size_t begin_entry();
  // Where the current entry's next bytes go: never empty; waits for a free
  // buffer when the current one is full.
  std::span<std::byte> buffer_space();
  // The first `count` bytes of the last buffer_space() hold the current
  // entry's next data; `ends_entry` closes the entry (count may be 0 then).
  void commit(std::size_t count, bool ends_entry);
  // Hashes the data of the entry begun last straight from a regular file
  // (a plain archive): `size` bytes at `offset` of `fd`, read with pread by
  // a hashing thread while the caller walks on (it must not commit for this
  // entry). The file must stay open until finish(). Waits while too much
  // file data is queued. A read error, or a file that ends early ("Truncated
  // archive file: " + path), comes back from finish().
  void hash_file_range(int fd, std::uint64_t offset, std::uint64_t size, std::string_view path);
  // Waits for every committed byte and file range; the digests of all
  // entries closed, by entry number (32 raw bytes each). Failure: the
  // first error of a file range; an Other error when a hashing thread ran
  // out of memory; Error::cancelled() when the cancel token
  // that was current where this object was made got cancelled while file
  // ranges were read (they stop between reads of 256 KiB; the caller turns
  // that into its own cancellation error).
  Result<std::vector<crypto::Sha256Digest>> finish();

 private:
  struct Buffer {
    std::unique_ptr<std::byte[]> data;
    std::size_t used = 0;
    std::size_t users = 0;  // pieces not yet hashed, plus the reader while it fills it
  };
  struct Piece {
    Buffer* buffer = nullptr;  // null: a whole entry read from `fd`
    std::size_t offset = 0;
    std::size_t size = 0;
    std::size_t entry = 0;
    bool ends_entry = false;
    int fd = -1;
    std::uint64_t file_offset = 0;
    std::uint64_t file_size = 0;
    std::string path;  // for the error of a file that ends early
  };
  struct Worker {
    std::deque<Piece> queue;
    std::uint64_t queued_bytes = 0;
    std::unique_ptr<std::byte[]> read_buffer;  // the thread's own, for file ranges
    CondVar has_work;                          // a piece was queued, or stop
    bool idle = false;                         // waiting on has_work: only then is it woken
    std::thread thread;
  };

  void run(Worker& worker);
  void release(Buffer& buffer) REQUIRES(m_mutex);

  Mutex m_mutex;
  CondVar m_freed;         // a buffer came free, or a piece was hashed
  CancelTokenPtr m_token;  // the creating thread's current token (may be null)
  UiLanguage m_language;   // the creating thread's: a Stop is told in it
  // Buffers and threads are made as the archive needs them, so that a small
  // archive costs one thread and one buffer.
  std::size_t m_max_threads;
  std::deque<Buffer> m_buffers;  // reading thread only
  std::vector<Buffer*> m_free GUARDED_BY(m_mutex);
  std::vector<crypto::Sha256Digest> m_digests GUARDED_BY(m_mutex);  // by entry number
  std::size_t m_pending GUARDED_BY(m_mutex) = 0;                    // pieces queued or being hashed
  std::uint64_t m_file_bytes GUARDED_BY(m_mutex) = 0;               // of file ranges queued or being hashed
  std::optional<Error> m_error GUARDED_BY(m_mutex);                 // the first error of a file range
  bool m_stop GUARDED_BY(m_mutex) = false;
  std::deque<Worker> m_workers;  // queues guarded by m_mutex
  // The reading thread's own state. The first MiB of an archive is hashed
  // on the reading thread: a small archive starts no thread at all.
  Buffer* m_current = nullptr;
  Worker* m_entry_worker = nullptr;  // null: the current entry is hashed inline
  Worker* m_last_worker = nullptr;   // keeps the next entries while its queue is short
  std::unique_ptr<crypto::Sha256> m_inline;
  std::unique_ptr<std::byte[]> m_inline_buffer;  // for file ranges hashed inline
  std::uint64_t m_committed = 0;
  std::size_t m_entries = 0;
};

}  // namespace moor::snapshot

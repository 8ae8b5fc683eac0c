/*
 * Computes a SHA-256 digest per archive entry, on the reading thread at first and on workers once
 * enough data has gone by. begin_entry() picks the place; then either commit() passes on bytes put
 * into buffer_space(), or hash_file_range() passes on a range of a file. Workers take the pieces
 * from their queues in run(), and finish() waits for m_pending to reach zero. Shared buffers
 * return to the pool through release(), and m_freed signals that as well as every finished piece.
 */
#include "moor-core/snapshot/entry_hashers.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "moor-core/base/mutex.h"
#include "moor-core/base/thread_name.h"
#include "moor-core/base/utf8.h"
#include "moor-core/snapshot/byte_stream.h"
#include "moor-core/snapshot/hashing_workers.h"

namespace moor::snapshot {
namespace {

constexpr std::size_t kBufferSize = 256 * 1024;
// What a thread reads a file range into: enough for few system calls.
constexpr std::size_t kReadSize = 256 * 1024;
constexpr std::size_t kMaxThreads = 16;
// Caps the pool at 2 * 8 + 1 = 17 buffers, however many threads there are.
constexpr std::size_t kBufferedThreads = 8;
constexpr std::uint64_t kInlineBytes = 1024 * 1024;
constexpr std::uint64_t kRunBytes = 256 * 1024;

// Memory is not the bound here (each thread reads into its own buffer): the
// queue is kept short so that a stopped job does not hash on for long.
constexpr std::uint64_t kMaxQueuedFileBytes = 64ULL * 1024 * 1024;

// The digest of `size` bytes at `offset` of a file, read into `buffer`.
Result<crypto::Sha256Digest> hash_range(int fd, std::uint64_t offset, std::uint64_t size, std::span<std::byte> buffer,
                                        crypto::Sha256& hasher, std::string_view path, const CancelToken* token) {
  std::uint64_t done = 0;
  // A size of 0 skips the loop and gives the digest of no data.
  while (done < size) {
    if (token != nullptr && token->is_cancelled()) {
      (void)hasher.finish();  // starts over for the next entry
      return Error::cancelled();
    }
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, buffer.size()));
    // pread takes its own offset and leaves the descriptor's position alone, so several threads
    // can read one fd at once.
    const ssize_t got = ::pread(fd, buffer.data(), want, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Saved first, because a later call could overwrite errno.
      const int error = errno;
      (void)hasher.finish();  // starts over for the next entry
      return Error::from_errno(error);
    }
    if (got == 0) {
      (void)hasher.finish();  // starts over for the next entry
      return Error(ErrorKind::InvalidData, "Truncated archive file: " + shown_name(path));
    }
    hasher.update(as_text(buffer.first(static_cast<std::size_t>(got))));
    done += static_cast<std::uint64_t>(got);
  }
  return hasher.finish();
}

}  // namespace

// hardware_concurrency() may give 0 when the count is unknown, which the clamp raises to 1; 32
// becomes 16.
std::size_t EntryHashers::default_threads() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxThreads);
}

EntryHashers::EntryHashers(std::size_t threads)
    : m_token(current_cancel_token()),
      m_language(current_ui_language()),
      m_max_threads(std::max<std::size_t>(threads, 1)) {}

EntryHashers::~EntryHashers() {
  {
    MutexLock lock(m_mutex);
    m_stop = true;
  }
  for (Worker& worker : m_workers) worker.has_work.notify_all();
  for (Worker& worker : m_workers) worker.thread.join();
}

std::size_t EntryHashers::begin_entry() {
  MutexLock lock(m_mutex);
  m_digests.emplace_back();
  // The choice holds for the whole entry: one begun at 900 KiB is hashed inline to its end,
  // however long it is. m_committed only grows, so once an entry has gone to a worker, no later
  // one is inline.
  if (m_committed < kInlineBytes) {
    if (!m_inline) m_inline = std::make_unique<crypto::Sha256>();
    m_entry_worker = nullptr;
    return m_entries++;
  }
  m_entry_worker = &next_entry_worker(m_workers, m_last_worker, m_max_threads, kRunBytes, [this](Worker& worker) {
    worker.thread = std::thread([this, &worker] { run(worker); });
  });
  return m_entries++;
}

std::span<std::byte> EntryHashers::buffer_space() {
  if (m_current != nullptr && m_current->used < kBufferSize) {
    return std::span(m_current->data.get() + m_current->used, kBufferSize - m_current->used);
  }
  MutexLock lock(m_mutex);
  if (m_current != nullptr) release(*m_current);
  // Two buffers a thread keep every thread fed while the reader fills more;
  // past eight threads the data comes faster than it is hashed anyway.
  if (m_free.empty() && m_buffers.size() < 2 * std::min(m_max_threads, kBufferedThreads) + 1) {
    // A deque that grows at its end keeps its elements in place, so the pointers in m_free and in
    // queued pieces stay valid.
    Buffer& fresh = m_buffers.emplace_back();
    fresh.data = std::make_unique_for_overwrite<std::byte[]>(kBufferSize);
    m_free.push_back(&fresh);
  }
  m_freed.wait(m_mutex, [&]() REQUIRES(m_mutex) { return !m_free.empty(); });
  m_current = m_free.back();
  m_free.pop_back();
  m_current->used = 0;
  // The reader counts as a user, so workers that catch up cannot free the buffer while it is being
  // filled. With three pieces queued, users is 4 and falls to 0 only after the reader's own
  // release().
  m_current->users = 1;
  return std::span(m_current->data.get(), kBufferSize);
}

void EntryHashers::commit(std::size_t count, bool ends_entry) {
  // An empty entry may be committed before a buffer was asked for, and the code below needs
  // m_current.
  if (m_current == nullptr) buffer_space();
  m_committed += count;
  if (m_entry_worker == nullptr) {
    m_inline->update(as_text(std::span<const std::byte>(m_current->data.get() + m_current->used, count)));
    m_current->used += count;
    if (ends_entry) {
      const crypto::Sha256Digest digest = m_inline->finish();
      MutexLock lock(m_mutex);
      m_digests[m_entries - 1] = digest;
    }
    return;
  }
  Worker& worker = *m_entry_worker;
  bool wake = false;
  {
    MutexLock lock(m_mutex);
    wake = worker.idle;
    Piece& piece = worker.queue.emplace_back();
    piece.buffer = m_current;
    piece.offset = m_current->used;
    piece.size = count;
    piece.entry = m_entries - 1;
    piece.ends_entry = ends_entry;
    worker.queued_bytes += count;
    // Counted under the same lock that queues the piece; otherwise a worker could finish it first,
    // and the buffer could be freed or finish() return too early.
    m_current->users += 1;
    m_pending += 1;
  }
  m_current->used += count;
  if (wake) worker.has_work.notify_one();
}

void EntryHashers::hash_file_range(int fd, std::uint64_t offset, std::uint64_t size, std::string_view path) {
  if (m_entry_worker == nullptr) {
    if (!m_inline_buffer) m_inline_buffer = std::make_unique_for_overwrite<std::byte[]>(kReadSize);
    m_committed += size;
    Result<crypto::Sha256Digest> digest =
        hash_range(fd, offset, size, std::span(m_inline_buffer.get(), kReadSize), *m_inline, path, m_token.get());
    MutexLock lock(m_mutex);
    if (digest) {
      m_digests[m_entries - 1] = *digest;
    } else if (!m_error) {
      m_error = std::move(digest).error();
    }
    return;
  }
  m_committed += size;
  Worker& worker = *m_entry_worker;
  bool wake = false;
  {
    MutexLock lock(m_mutex);
    // The limit is checked before the new range is added: with 60 MiB queued, a 1 GiB range still
    // goes in, and the next one waits until the total is below 64 MiB. A range larger than the
    // limit therefore never waits forever.
    m_freed.wait(m_mutex, [&]() REQUIRES(m_mutex) { return m_file_bytes < kMaxQueuedFileBytes; });
    wake = worker.idle;
    Piece piece;
    piece.entry = m_entries - 1;
    piece.ends_entry = true;
    piece.fd = fd;
    piece.file_offset = offset;
    piece.file_size = size;
    piece.path = path;
    worker.queue.push_back(std::move(piece));
    worker.queued_bytes += size;
    m_file_bytes += size;
    m_pending += 1;
  }
  if (wake) worker.has_work.notify_one();
}

Result<std::vector<crypto::Sha256Digest>> EntryHashers::finish() {
  MutexLock lock(m_mutex);
  if (m_current != nullptr) release(*m_current);
  m_current = nullptr;
  m_freed.wait(m_mutex, [&]() REQUIRES(m_mutex) { return m_pending == 0; });
  if (m_error) return *m_error;
  return std::exchange(m_digests, {});
}

void EntryHashers::release(Buffer& buffer) {
  if (--buffer.users == 0) {
    m_free.push_back(&buffer);
    m_freed.notify_all();
  }
}

void EntryHashers::run(Worker& worker) {
  set_thread_name("quillmoor-verify");
  const UiLanguageScope language(m_language);
  crypto::Sha256 hasher;
  MutexLock lock(m_mutex);
  for (;;) {
    if (!wait_for_piece(worker, m_mutex, m_stop)) return;
    const Piece piece = std::move(worker.queue.front());
    worker.queue.pop_front();
    lock.unlock();
    crypto::Sha256Digest digest{};
    std::optional<Error> failed;
    // An exception that left the thread's function would end the process, so it becomes an error
    // that finish() returns.
    try {
      if (piece.buffer != nullptr) {
        // Read without the lock: the piece still counts as a user of the buffer, and new data goes
        // only behind the bytes already committed.
        hasher.update(as_text(std::span<const std::byte>(piece.buffer->data.get() + piece.offset, piece.size)));
        if (piece.ends_entry) digest = hasher.finish();
      } else {
        if (!worker.read_buffer) worker.read_buffer = std::make_unique_for_overwrite<std::byte[]>(kReadSize);
        Result<crypto::Sha256Digest> read =
            hash_range(piece.fd, piece.file_offset, piece.file_size, std::span(worker.read_buffer.get(), kReadSize),
                       hasher, piece.path, m_token.get());
        if (read) {
          digest = *read;
        } else {
          failed = std::move(read).error();
        }
      }
    } catch (...) {
      // Out of memory (a thread's read buffer): the archive cannot be vouched for.
      failed = Error(ErrorKind::Other, "Out of memory while hashing the archive");
    }
    lock.lock();
    // The lock also covers the vector itself, which begin_entry() may move to larger storage.
    // After a failed read this stores zeros, but finish() then returns the error instead of the
    // digests.
    if (piece.ends_entry) m_digests[piece.entry] = digest;
    if (failed && !m_error) m_error = std::move(failed);
    if (piece.buffer != nullptr) {
      worker.queued_bytes -= piece.size;
      release(*piece.buffer);
    } else {
      // A file piece has its length in file_size and leaves size at 0, so this takes off what
      // hash_file_range() added.
      worker.queued_bytes -= piece.file_size;
      m_file_bytes -= piece.file_size;
    }
    m_pending -= 1;
    // release() signals only when a buffer came free; this also wakes the waits on m_pending and
    // m_file_bytes.
    m_freed.notify_all();
  }
}

}  // namespace moor::snapshot

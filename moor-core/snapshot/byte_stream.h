#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "moor-core/base/result.h"

namespace moor::snapshot {

// A point where long work may be stopped: returns the cancellation error when
// the job was stopped, nothing otherwise. The archive code tests it between
// blocks. An empty checkpoint stands for the calling thread's current cancel
// token (check_cancelled); tests pass their own to stop at a chosen block.
using Checkpoint = std::function<Result<void>()>;

// Runs the checkpoint, or check_cancelled() when it is empty.
[[nodiscard]] Result<void> run_checkpoint(const Checkpoint& checkpoint);

// A forward-only source of bytes (a file, a decrypting stream, a lane). Used
// by one thread at a time.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to buffer.size() bytes into buffer and returns how many were read;
  // 0 means the end of the data (never returned for an empty buffer otherwise).
  // Fails with the source's own error.
  virtual Result<std::size_t> read(std::span<std::byte> buffer) = 0;
  // Passes over up to `count` bytes without handing them out and returns how
  // many were passed (fewer only where the data ends). The default reads and
  // drops them; a source over a file of known size moves its position.
  // Fails with the source's own error.
  virtual Result<std::uint64_t> skip(std::uint64_t count);
};

// A forward-only destination of bytes. Used by one thread at a time.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all of data or fails with the sink's own error (what was written
  // before the failure is unspecified).
  virtual Result<void> write(std::span<const std::byte> data) = 0;
  // Drops every byte from `size` on (size is at most what was written), so
  // that the next write continues there. Fails with the sink's own error;
  // by default Unsupported (a sink that cannot take a write back).
  virtual Result<void> truncate(std::uint64_t size);
};

// Reads until buffer is full or the source ends; returns the count read.
Result<std::size_t> read_full(ByteSource& source, std::span<std::byte> buffer);

[[nodiscard]] inline std::span<const std::byte> as_bytes(std::string_view text) {
  return std::as_bytes(std::span<const char>(text.data(), text.size()));
}

// The same bytes seen as text (for hashing and string building).
[[nodiscard]] inline std::string_view as_text(std::span<const std::byte> data) {
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

// Reads another source through a buffer, so that small reads (TAR headers)
// cost no system call each. Reads at least as large as the buffer go straight
// through when the buffer is empty. The inner source must outlive this one.
class BufferedSource final : public ByteSource {
 public:
  explicit BufferedSource(ByteSource& inner, std::size_t capacity = 8192);
  Result<std::size_t> read(std::span<std::byte> buffer) override;
  // Drops buffered bytes first, then skips in the inner source.
  Result<std::uint64_t> skip(std::uint64_t count) override;

 private:
  ByteSource& m_inner;
  std::vector<std::byte> m_buffer;
  std::size_t m_begin = 0;
  std::size_t m_end = 0;
};

// Reads from a string held by the caller (which must outlive the source).
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view data) : m_data(data) {}
  Result<std::size_t> read(std::span<std::byte> buffer) override;

 private:
  std::string_view m_data;
  std::size_t m_position = 0;
};

// Appends everything to a string.
class StringSink final : public ByteSink {
 public:
  Result<void> write(std::span<const std::byte> data) override;
  Result<void> truncate(std::uint64_t size) override;
  [[nodiscard]] const std::string& data() const { return m_data; }
  [[nodiscard]] std::string take() { return std::move(m_data); }

 private:
  std::string m_data;
};

// Reads an open file descriptor from its current position; does not own it.
// Given the size of the file (a regular file that does not change while it
// is read), skip() moves the file position instead of reading.
class FdSource final : public ByteSource {
 public:
  explicit FdSource(int fd, std::optional<std::uint64_t> file_size = std::nullopt)
      : m_fd(fd), m_file_size(file_size) {}
  // Fails with the system error; an interrupted read is repeated.
  Result<std::size_t> read(std::span<std::byte> buffer) override;
  Result<std::uint64_t> skip(std::uint64_t count) override;

 private:
  int m_fd;
  std::optional<std::uint64_t> m_file_size;
};

// Writes to an open file descriptor at its current position; does not own it.
class FdSink final : public ByteSink {
 public:
  explicit FdSink(int fd) : m_fd(fd) {}
  // Fails with the system error; interrupted writes are repeated; a write that
  // accepts nothing fails with kind WriteZero.
  Result<void> write(std::span<const std::byte> data) override;

 private:
  int m_fd;
};

}  // namespace moor::snapshot

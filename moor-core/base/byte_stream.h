#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"

namespace moor {

// A source of bytes read front to back (a file, a decrypting stream, a TAR
// entry). One thread at a time.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to out.size() bytes into out. Returns how many were read; 0 only
  // at the end of the data (or when out is empty). An error leaves the source
  // in an unspecified state: callers stop reading.
  virtual Result<std::size_t> read(std::span<std::uint8_t> out) = 0;
};

// A sink of bytes written front to back. One thread at a time.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all of `data` or fails. After an error callers stop writing.
  virtual Result<void> write(std::span<const std::uint8_t> data) = 0;
};

// Reads until `out` is full or the source ends; returns the bytes read.
Result<std::size_t> read_full(ByteSource& source, std::span<std::uint8_t> out);

// Bytes of a string as a span.
inline std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Reads a view of memory; the memory must outlive the source.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> data) : m_data(data) {}
  explicit MemorySource(std::string_view data) : m_data(as_bytes(data)) {}
  Result<std::size_t> read(std::span<std::uint8_t> out) override;

 private:
  std::span<const std::uint8_t> m_data;
};

// Appends to a std::string (for data that is not secret).
class StringSink final : public ByteSink {
 public:
  explicit StringSink(std::string& out) : m_out(&out) {}
  Result<void> write(std::span<const std::uint8_t> data) override;

 private:
  std::string* m_out;
};

// Reads from / writes to a file descriptor that the caller owns and closes.
// EINTR is retried; errors are Error::from_errno.
class FdSource final : public ByteSource {
 public:
  explicit FdSource(int fd) : m_fd(fd) {}
  Result<std::size_t> read(std::span<std::uint8_t> out) override;

 private:
  int m_fd;
};

class FdSink final : public ByteSink {
 public:
  explicit FdSink(int fd) : m_fd(fd) {}
  Result<void> write(std::span<const std::uint8_t> data) override;

 private:
  int m_fd;
};

}  // namespace moor

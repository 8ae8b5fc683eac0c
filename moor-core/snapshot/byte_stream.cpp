#include "moor-core/snapshot/byte_stream.h"

#include "moor-core/cancel/cancel_token.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace moor::snapshot {

Result<void> run_checkpoint(const Checkpoint& checkpoint) {
  if (checkpoint) return checkpoint();
  return check_cancelled();
}

Result<std::size_t> read_full(ByteSource& source, std::span<std::byte> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const std::size_t got = TRY(source.read(buffer.subspan(filled)));
    if (got == 0) break;
    filled += got;
  }
  return filled;
}

BufferedSource::BufferedSource(ByteSource& inner, std::size_t capacity)
    : m_inner(inner), m_buffer(capacity) {}

Result<std::size_t> BufferedSource::read(std::span<std::byte> buffer) {
  if (buffer.empty()) return std::size_t{0};
  if (m_begin == m_end) {
    if (buffer.size() >= m_buffer.size()) return m_inner.read(buffer);
    m_begin = 0;
    m_end = TRY(m_inner.read(m_buffer));
    if (m_end == 0) return std::size_t{0};
  }
  const std::size_t count = std::min(buffer.size(), m_end - m_begin);
  std::memcpy(buffer.data(), m_buffer.data() + m_begin, count);
  m_begin += count;
  return count;
}

Result<std::size_t> MemorySource::read(std::span<std::byte> buffer) {
  const std::size_t count = std::min(buffer.size(), m_data.size() - m_position);
  std::memcpy(buffer.data(), m_data.data() + m_position, count);
  m_position += count;
  return count;
}

Result<void> StringSink::write(std::span<const std::byte> data) {
  m_data.append(as_text(data));
  return ok();
}

Result<std::size_t> FdSource::read(std::span<std::byte> buffer) {
  for (;;) {
    const ssize_t got = ::read(m_fd, buffer.data(), buffer.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return Error::from_errno(errno);
  }
}

Result<void> FdSink::write(std::span<const std::byte> data) {
  while (!data.empty()) {
    const ssize_t put = ::write(m_fd, data.data(), data.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno(errno);
    }
    if (put == 0) return Error(ErrorKind::WriteZero, "failed to write whole buffer");
    data = data.subspan(static_cast<std::size_t>(put));
  }
  return ok();
}

}  // namespace moor::snapshot

/*
 * Carries bytes between memory, file descriptors and the code that reads and writes archives. A
 * source may return fewer bytes than asked and marks its end with 0, so callers that need a full
 * block go through read_full; a sink takes the whole span or fails. BufferedSource wraps another
 * source, whose position runs ahead by the bytes still buffered.
 */
#include "moor-core/snapshot/byte_stream.h"

#include "moor-core/cancel/cancel_token.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

namespace moor::snapshot {

Result<void> run_checkpoint(const Checkpoint& checkpoint) {
  // Calling an empty std::function would throw, hence the test.
  if (checkpoint) return checkpoint();
  return check_cancelled();
}

Result<std::size_t> read_full(ByteSource& source, std::span<std::byte> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const std::size_t got = TRY(source.read(buffer.subspan(filled)));
    // A short read is not the end, only 0 is; a result below the buffer's size therefore means the
    // data ran out.
    if (got == 0) break;
    filled += got;
  }
  return filled;
}

Result<std::uint64_t> ByteSource::skip(std::uint64_t count) {
  std::array<std::byte, 8192> scratch;
  std::uint64_t done = 0;
  while (done < count) {
    // A count of 20000 is read as 8192, 8192 and 3616 bytes. The minimum is taken in 64 bits,
    // before the cast could cut a large count.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, scratch.size()));
    const std::size_t got = TRY(read(std::span(scratch).first(want)));
    if (got == 0) break;
    done += got;
  }
  return done;
}

BufferedSource::BufferedSource(ByteSource& inner, std::size_t capacity) : m_inner(inner), m_buffer(capacity) {}

Result<std::size_t> BufferedSource::read(std::span<std::byte> buffer) {
  if (buffer.empty()) return std::size_t{0};
  if (m_begin == m_end) {
    // Going straight to the inner source keeps the byte order only because nothing is buffered at
    // this point.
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

Result<std::uint64_t> BufferedSource::skip(std::uint64_t count) {
  // With 100 bytes buffered, a skip of 300 drops those and passes the other 200 on to the inner
  // source.
  const std::uint64_t buffered = std::min<std::uint64_t>(count, m_end - m_begin);
  m_begin += static_cast<std::size_t>(buffered);
  if (buffered == count) return count;
  return buffered + TRY(m_inner.skip(count - buffered));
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

Result<void> StringSink::truncate(std::uint64_t size) {
  // The minimum keeps resize from growing the string with zero bytes.
  m_data.resize(std::min<std::uint64_t>(size, m_data.size()));
  return ok();
}

Result<void> ByteSink::truncate(std::uint64_t /*size*/) {
  return Error(ErrorKind::Unsupported, "This destination cannot take written bytes back");
}

Result<std::size_t> FdSource::read(std::span<std::byte> buffer) {
  for (;;) {
    const ssize_t got = ::read(m_fd, buffer.data(), buffer.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return Error::from_errno(errno);
  }
}

Result<std::uint64_t> FdSource::skip(std::uint64_t count) {
  if (!m_file_size) return ByteSource::skip(count);
  // Keeps the sum of a position inside the file and count within off_t.
  if (count > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - *m_file_size) {
    count = *m_file_size;  // past the end either way
  }
  // One move in the usual case; one more to come back to the end when the
  // data ended first.
  const off_t moved = ::lseek(m_fd, static_cast<off_t>(count), SEEK_CUR);
  if (moved < 0) return Error::from_errno(errno);
  const auto end = static_cast<std::uint64_t>(moved);
  if (end <= *m_file_size) return count;
  if (::lseek(m_fd, static_cast<off_t>(*m_file_size), SEEK_SET) < 0) return Error::from_errno(errno);
  // From position 90 in a file of 100 bytes, a skip of 30 lands at 120: the overshoot is 20, so 10
  // bytes were passed. A start at or past the end gives an overshoot of at least count, hence 0.
  const std::uint64_t overshoot = end - *m_file_size;
  return overshoot >= count ? 0 : count - overshoot;
}

Result<void> FdSink::write(std::span<const std::byte> data) {
  while (!data.empty()) {
    const ssize_t put = ::write(m_fd, data.data(), data.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno(errno);
    }
    // Without this exit, a descriptor that accepts nothing would keep the loop running forever.
    if (put == 0) return Error(ErrorKind::WriteZero, "failed to write whole buffer");
    data = data.subspan(static_cast<std::size_t>(put));
  }
  return ok();
}

}  // namespace moor::snapshot

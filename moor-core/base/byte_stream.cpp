/*
 * Implements the byte streams over memory, strings and file descriptors, and a loop that gathers
 * short reads into a full buffer.
 */
#include "moor-core/base/byte_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace moor {

Result<std::size_t> read_full(ByteSource& source, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    std::size_t n = TRY(source.read(out.subspan(done)));
    // A count below out.size() is how the caller learns that the source ended early.
    if (n == 0) break;
    done += n;
  }
  return done;
}

Result<std::size_t> MemorySource::read(std::span<std::uint8_t> out) {
  std::size_t n = std::min(out.size(), m_data.size());
  // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (n > 0) std::memcpy(out.data(), m_data.data(), n);
  m_data = m_data.subspan(n);
  return n;
}

Result<void> StringSink::write(std::span<const std::uint8_t> data) {
  m_out->append(reinterpret_cast<const char*>(data.data()), data.size());
  return ok();
}

Result<std::size_t> FdSource::read(std::span<std::uint8_t> out) {
  for (;;) {
    ssize_t n = ::read(m_fd, out.data(), out.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return Error::from_errno(errno);
  }
}

Result<void> FdSink::write(std::span<const std::uint8_t> data) {
  while (!data.empty()) {
    ssize_t n = ::write(m_fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno(errno);
    }
    if (n == 0) return Error(ErrorKind::WriteZero, "write returned zero bytes");
    // A write may take only part: after 4096 of 10000 bytes, the other 5904 go round again.
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return ok();
}

}  // namespace moor

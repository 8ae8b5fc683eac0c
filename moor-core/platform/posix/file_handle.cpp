/*
 * Wraps a POSIX descriptor in an owning handle, where -1 means that nothing is held. open_file and
 * create_memory_file produce handles, and the destructor, move assignment or close() gives the
 * descriptor back. write_some and read_some advance the file position, while read_at leaves it
 * alone. Reads, writes and opens interrupted by a signal are repeated; other failures become an
 * Error made from errno.
 */
#include "moor-core/platform/file_handle.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace moor::platform {

// A close error is lost here; a caller who needs it must call close() first.
FileHandle::~FileHandle() {
  if (m_fd >= 0) ::close(m_fd);
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  // Without this test a self-move would close the descriptor and then lose it.
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = other.m_fd;
    other.m_fd = -1;
  }
  return *this;
}

Result<std::size_t> FileHandle::write_some(std::span<const std::byte> bytes) {
  if (bytes.empty()) return std::size_t{0};
  for (;;) {
    const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return Error::from_errno(errno);
  }
}

Result<void> FileHandle::write_all(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const std::size_t n = TRY(write_some(bytes));
    // Without this a write that takes nothing would loop for ever.
    if (n == 0) return Error(ErrorKind::WriteZero, "failed to write whole buffer");
    bytes = bytes.subspan(n);
  }
  return ok();
}

// A result of 0 for a non-empty buffer means the end of the file.
Result<std::size_t> FileHandle::read_some(std::span<std::byte> bytes) {
  for (;;) {
    const ssize_t n = ::read(m_fd, bytes.data(), bytes.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return Error::from_errno(errno);
  }
}

Result<std::size_t> FileHandle::read_at(std::uint64_t offset, std::span<std::byte> bytes) {
  return platform::read_at(m_fd, offset, bytes);
}

Result<std::size_t> read_at(int fd, std::uint64_t offset, std::span<std::byte> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    // The end of the file is no error: asking for 10 bytes where 6 remain returns 6, so callers
    // must compare the count.
    if (n == 0) break;
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (errno != EINTR) {
      return Error::from_errno(errno);
    }
  }
  return done;
}

Result<std::uint64_t> FileHandle::size() const {
  struct stat st {};
  if (::fstat(m_fd, &st) != 0) return Error::from_errno(errno);
  return static_cast<std::uint64_t>(st.st_size);
}

Result<void> FileHandle::truncate(std::uint64_t size) {
  if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0) return Error::from_errno(errno);
  // ftruncate does not move the position. After writing 10 bytes and truncating to 4, the next
  // write would otherwise land at 10 and leave a gap of zeros.
  if (::lseek(m_fd, static_cast<off_t>(size), SEEK_SET) < 0) return Error::from_errno(errno);
  return ok();
}

Result<void> FileHandle::sync() {
  if (::fsync(m_fd) != 0) return Error::from_errno(errno);
  return ok();
}

Result<void> FileHandle::close() {
  const int fd = m_fd;
  // Cleared before the close, so that neither a second close() nor the destructor can close a
  // number already reused elsewhere.
  m_fd = -1;
  // Linux releases the descriptor even when close fails; never retry.
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return Error::from_errno(errno);
  return ok();
}

Result<FileHandle> open_file(const std::filesystem::path& path, OpenMode mode) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::Read: flags |= O_RDONLY; break;
    case OpenMode::CreateNew: flags |= O_WRONLY | O_CREAT | O_EXCL; break;
    case OpenMode::CreateOrTruncate: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    // Keeps existing content, and is the one mode that both reads and writes.
    case OpenMode::CreateOrKeep: flags |= O_RDWR | O_CREAT; break;
    case OpenMode::Append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
  }
  for (;;) {
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd >= 0) return FileHandle(fd);
    if (errno != EINTR) return Error::from_errno(errno);
  }
}

Result<FileHandle> create_memory_file(const char* name) {
  FileHandle file(::memfd_create(name, MFD_CLOEXEC));
  if (file.fd() < 0) return Error::from_errno(errno);
  // memfd_create gives no choice of mode, so it is narrowed to the owner afterwards; on failure
  // the handle closes the file.
  if (::fchmod(file.fd(), 0600) != 0) return Error::from_errno(errno);
  return file;
}

}  // namespace moor::platform

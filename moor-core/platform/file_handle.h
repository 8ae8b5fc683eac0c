#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "moor-core/base/result.h"

namespace moor::platform {

// How open_file opens a path.
enum class OpenMode : std::uint8_t {
  Read,              // an existing file, read only
  CreateNew,         // a new file (0600), write only; an existing one fails with AlreadyExists
  CreateOrTruncate,  // created (0600) or emptied, write only
  CreateOrKeep,      // created (0600) or opened as it is, read-write, never truncated
  Append,            // created (0600) or opened write-only; every write lands at the end (O_APPEND)
};

// An open file descriptor, owned: closed when dropped. Move-only. Every
// descriptor is opened close-on-exec. One thread at a time.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : m_fd(fd) {}
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  [[nodiscard]] bool is_open() const { return m_fd >= 0; }
  [[nodiscard]] int fd() const { return m_fd; }

  // Writes some of bytes and returns how many were taken (0 only for an empty
  // span or a device that accepts nothing). EINTR is repeated here; any other
  // failure is the system error (ENOSPC and EDQUOT come out as StorageFull).
  [[nodiscard]] Result<std::size_t> write_some(std::span<const std::byte> bytes);
  // Writes all of bytes. A write that takes nothing fails with WriteZero;
  // otherwise the errors of write_some.
  [[nodiscard]] Result<void> write_all(std::span<const std::byte> bytes);
  // Reads up to bytes.size(); 0 at the end of the file. EINTR is repeated.
  [[nodiscard]] Result<std::size_t> read_some(std::span<std::byte> bytes);
  // Reads up to bytes.size() starting at `offset` without moving the file
  // position; fewer bytes only at the end of the file. EINTR is repeated.
  [[nodiscard]] Result<std::size_t> read_at(std::uint64_t offset, std::span<std::byte> bytes);
  // The file's current size in bytes (fstat).
  [[nodiscard]] Result<std::uint64_t> size() const;
  // Flushes the file's data and metadata to the disk (fsync).
  [[nodiscard]] Result<void> sync();
  // Cuts the file to `size` bytes and moves the file position there, so that
  // the next write continues at the cut. Failure: the system error.
  [[nodiscard]] Result<void> truncate(std::uint64_t size);
  // Closes now and reports the close error (a delayed write error can
  // surface here); the handle is closed either way.
  [[nodiscard]] Result<void> close();

 private:
  int m_fd = -1;
};

// Reads up to bytes.size() of the open descriptor `fd` starting at `offset`
// without moving its file position; fewer bytes only at the end of the file.
// EINTR is repeated; any other failure is the system error. Any thread: for
// readers that share one descriptor, each with its own offset.
[[nodiscard]] Result<std::size_t> read_at(int fd, std::uint64_t offset, std::span<std::byte> bytes);

// Opens path by mode. Failure: the system error.
[[nodiscard]] Result<FileHandle> open_file(const std::filesystem::path& path, OpenMode mode);

// A new unnamed file in memory (0600, read and write, close-on-exec): it is
// never on a disk and vanishes with its last descriptor, even when the
// program is killed. A child given the descriptor (ChildSpec) opens it as
// "/dev/fd/N". `name` only labels it in /proc. Failure: the system error.
[[nodiscard]] Result<FileHandle> create_memory_file(const char* name);

}  // namespace moor::platform

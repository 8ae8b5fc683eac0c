#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "moor-core/base/result.h"
#include "moor-core/platform/file_handle.h"

namespace moor::platform {

// ---- The file-system seam ----
//
// The few file operations that the writers of lasting files (archives,
// restored files, job logs) go through, so that a test can make any of them
// fail on purpose (ENOSPC, EIO, a lost folder) where a real disk cannot be
// made to. posix_file_system() is the real one and the default everywhere;
// testing::FaultyFileSystem wraps it. Every failure is the system error
// (Error::from_errno: ENOSPC and EDQUOT are StorageFull) unless said otherwise.

// What a status call tells.
struct FileStatus {
  std::filesystem::file_type type = std::filesystem::file_type::none;
  std::uint64_t size = 0;
  // Names the file has: 0 for an open file whose last name was removed (its
  // folder deleted, say), which no later rename can bring back.
  std::uint64_t links = 0;
};

// A file open for writing, given out by a FileSystem and owned by the caller;
// closed when dropped. One thread at a time.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  WritableFile() = default;
  WritableFile(const WritableFile&) = delete;
  WritableFile& operator=(const WritableFile&) = delete;

  // Writes some of bytes at the end of what was written, and returns how many
  // were taken (0 only for an empty span or a device that accepts nothing).
  // EINTR is repeated.
  [[nodiscard]] virtual Result<std::size_t> write_some(std::span<const std::byte> bytes) = 0;
  // Writes some of bytes at `offset` (pwrite), over what the file holds
  // there or past its end, and returns how many were taken, as write_some;
  // where write_some continues does not move. EINTR is repeated.
  [[nodiscard]] virtual Result<std::size_t> write_some_at(std::uint64_t offset, std::span<const std::byte> bytes) = 0;
  // Flushes the file's data and metadata to the disk (fsync). Bytes written
  // before a successful sync survive a crash; later ones may not.
  [[nodiscard]] virtual Result<void> sync() = 0;
  // Drops everything from `size` on (ftruncate); the next write continues
  // there. Failure: the system error.
  [[nodiscard]] virtual Result<void> truncate(std::uint64_t size) = 0;
  // The open file's status (fstat), also after its name was removed.
  [[nodiscard]] virtual Result<FileStatus> status() const = 0;
  // Closes now and reports a late write error; closed either way. Any other
  // call after it fails with EBADF.
  [[nodiscard]] virtual Result<void> close() = 0;
};

// The seam itself. Implementations are thread-safe: one FileSystem serves
// every thread; the files it gives out are not shared.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Creates `path` new (0600, write only, close-on-exec): an existing name,
  // a link included, fails with AlreadyExists.
  [[nodiscard]] virtual Result<std::unique_ptr<WritableFile>> create_new(const std::filesystem::path& path) = 0;
  // Creates `name` new (0600) inside the open folder `folder`, never through
  // a link (O_NOFOLLOW, openat). `name` is one plain component. An existing
  // name fails with AlreadyExists.
  [[nodiscard]] virtual Result<std::unique_ptr<WritableFile>> create_new_in(const FileHandle& folder,
                                                                            const std::string& name) = 0;
  // Renames from → to atomically, never replacing anything (see
  // rename_no_replace below): an existing `to` fails with AlreadyExists and
  // both stay as they were.
  [[nodiscard]] virtual Result<void> rename_no_replace(const std::filesystem::path& from,
                                                       const std::filesystem::path& to) = 0;
  // Renames from → to atomically, replacing an existing file at `to`.
  [[nodiscard]] virtual Result<void> rename_replace(const std::filesystem::path& from,
                                                    const std::filesystem::path& to) = 0;
  // Removes a file (not a folder). A missing one fails with NotFound.
  [[nodiscard]] virtual Result<void> remove(const std::filesystem::path& path) = 0;
  // The status of the path itself (a link is not followed). A missing path
  // fails with NotFound.
  [[nodiscard]] virtual Result<FileStatus> status(const std::filesystem::path& path) = 0;
  // volume_free_bytes below: what an unprivileged writer may still use on
  // the volume of `path` or its nearest existing ancestor.
  [[nodiscard]] virtual Result<std::uint64_t> free_bytes(const std::filesystem::path& path) = 0;
  // Flushes a folder's entries (a rename or a new file in it) to the disk.
  [[nodiscard]] virtual Result<void> sync_folder(const std::filesystem::path& folder) = 0;
};

// The real file system (the functions below and open_file). Lives as long
// as the program; any thread.
[[nodiscard]] FileSystem& posix_file_system();

// An already open descriptor as a WritableFile of the real file system.
[[nodiscard]] std::unique_ptr<WritableFile> posix_writable_file(FileHandle file);

// ---- The POSIX calls behind posix_file_system() ----

// Bytes an unprivileged writer may still use on the volume that holds path
// (statvfs: f_bavail × f_frsize). A path that does not exist yet is measured
// at its nearest existing ancestor, so a folder about to be created can be
// checked. Failure: the system error of the statvfs call. Any thread.
[[nodiscard]] Result<std::uint64_t> volume_free_bytes(const std::filesystem::path& path);

// Flushes a folder's entries (a rename or a new file in it) to the disk.
// Failure: the system error of open or fsync.
[[nodiscard]] Result<void> sync_folder(const std::filesystem::path& folder);

// Renames from → to atomically, replacing an existing file at `to`.
// Failure: the system error; nothing was changed then.
[[nodiscard]] Result<void> rename_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames from → to atomically, never replacing: an existing `to` (file,
// folder or link) fails with AlreadyExists and both stay as they were. Uses
// renameat2(RENAME_NOREPLACE); on a file system without it, a plain file is
// moved by link + unlink, which refuses an existing target just as well.
// Failure: the system error; nothing was changed then.
[[nodiscard]] Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace moor::platform

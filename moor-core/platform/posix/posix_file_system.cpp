/*
 * Implements the FileSystem and WritableFile interfaces with POSIX calls. Both creation methods
 * pass a newly opened handle to posix_writable_file, which wraps it in a writer that owns it from
 * then on. Operations on paths either call the kernel directly or forward to the free functions of
 * this namespace. The file system object keeps no state between calls; the open descriptor lives
 * in the writer.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "moor-core/platform/file_system.h"

namespace moor::platform {
namespace {

std::filesystem::file_type type_of(mode_t mode) {
  using std::filesystem::file_type;
  if (S_ISREG(mode)) return file_type::regular;
  if (S_ISDIR(mode)) return file_type::directory;
  if (S_ISLNK(mode)) return file_type::symlink;
  if (S_ISFIFO(mode)) return file_type::fifo;
  if (S_ISSOCK(mode)) return file_type::socket;
  if (S_ISBLK(mode)) return file_type::block;
  if (S_ISCHR(mode)) return file_type::character;
  return file_type::unknown;
}

// Shared by fstat on an open file and lstat on a path, so both report type, size and link count
// alike.
FileStatus status_of(const struct stat& st) {
  return FileStatus{type_of(st.st_mode), static_cast<std::uint64_t>(st.st_size),
                    static_cast<std::uint64_t>(st.st_nlink)};
}

class PosixWritableFile final : public WritableFile {
 public:
  explicit PosixWritableFile(FileHandle file) : m_file(std::move(file)) {}

  Result<std::size_t> write_some(std::span<const std::byte> bytes) override {
    // A closed file gives EBADF here, before the handle is asked to write.
    if (!m_file.is_open()) return Error::from_errno(EBADF);
    return m_file.write_some(bytes);
  }
  // pwrite writes at the offset without moving the file position. The count may be smaller than
  // bytes.size(), and the caller then has to write the rest.
  Result<std::size_t> write_some_at(std::uint64_t offset, std::span<const std::byte> bytes) override {
    if (!m_file.is_open()) return Error::from_errno(EBADF);
    for (;;) {
      const ssize_t n = ::pwrite(m_file.fd(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return Error::from_errno(errno);
    }
  }
  Result<void> sync() override {
    if (!m_file.is_open()) return Error::from_errno(EBADF);
    return m_file.sync();
  }
  Result<void> truncate(std::uint64_t size) override {
    if (!m_file.is_open()) return Error::from_errno(EBADF);
    return m_file.truncate(size);
  }
  Result<FileStatus> status() const override {
    struct stat st {};
    if (::fstat(m_file.fd(), &st) != 0) return Error::from_errno(errno);
    return status_of(st);
  }
  Result<void> close() override { return m_file.close(); }

 private:
  FileHandle m_file;
};

class PosixFileSystem final : public FileSystem {
 public:
  Result<std::unique_ptr<WritableFile>> create_new(const std::filesystem::path& path) override {
    return posix_writable_file(TRY(open_file(path, OpenMode::CreateNew)));
  }

  Result<std::unique_ptr<WritableFile>> create_new_in(const FileHandle& folder, const std::string& name) override {
    for (;;) {
      // O_EXCL makes an existing name fail with EEXIST, even a dangling link, and 0600 limits the
      // new file to its owner. A relative name is resolved from the open folder, even if that
      // folder is renamed meanwhile.
      const int fd = ::openat(folder.fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) return posix_writable_file(FileHandle(fd));
      if (errno != EINTR) return Error::from_errno(errno);
    }
  }

  Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
    // The qualifier is needed: without it the name would find this member, which would call itself
    // without end.
    return platform::rename_no_replace(from, to);
  }
  Result<void> rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return platform::rename_replace(from, to);
  }
  Result<void> remove(const std::filesystem::path& path) override {
    if (::unlink(path.c_str()) != 0) return Error::from_errno(errno);
    return ok();
  }
  Result<FileStatus> status(const std::filesystem::path& path) override {
    struct stat st {};
    // lstat describes a link itself, so a symlink is reported as one and a dangling link still has
    // a status.
    if (::lstat(path.c_str(), &st) != 0) return Error::from_errno(errno);
    return status_of(st);
  }
  Result<std::uint64_t> free_bytes(const std::filesystem::path& path) override { return volume_free_bytes(path); }
  Result<void> sync_folder(const std::filesystem::path& folder) override { return platform::sync_folder(folder); }
};

}  // namespace

FileSystem& posix_file_system() {
  // Built on the first call, once even with several threads, and shared by all callers.
  static PosixFileSystem file_system;
  return file_system;
}

std::unique_ptr<WritableFile> posix_writable_file(FileHandle file) {
  return std::make_unique<PosixWritableFile>(std::move(file));
}

}  // namespace moor::platform

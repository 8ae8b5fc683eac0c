#include "moor-core/platform/file_system.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "moor-core/platform/file_handle.h"

namespace moor::platform {
namespace {

bool exists_no_follow(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace

Result<std::uint64_t> volume_free_bytes(const std::filesystem::path& path) {
  std::filesystem::path probe = path.empty() ? std::filesystem::path(".") : path;
  // Walk up to the nearest existing ancestor: a folder that is about to be
  // created lives on the volume of its first existing parent.
  while (!exists_no_follow(probe)) {
    std::filesystem::path parent = probe.parent_path();
    if (parent.empty()) {
      probe = ".";
      break;
    }
    if (parent == probe) break;
    probe = std::move(parent);
  }
  struct statvfs info {};
  if (::statvfs(probe.c_str(), &info) != 0) return Error::from_errno(errno);
  return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

Result<void> sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Error::from_errno(errno);
  FileHandle handle(fd);
  return handle.sync();
}

Result<void> rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return Error::from_errno(errno);
  return ok();
}

Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return ok();
  const int err = errno;
  if (err != EINVAL && err != ENOSYS) return Error::from_errno(err);
  // The file system cannot rename without replacing: a hard link cannot be
  // made over an existing name either, so link + unlink keeps the rule for
  // files (folders have no such fallback and report the original error).
  if (::link(from.c_str(), to.c_str()) != 0) {
    return Error::from_errno(errno == EPERM ? err : errno);
  }
  if (::unlink(from.c_str()) != 0) {
    const int unlink_err = errno;
    ::unlink(to.c_str());
    return Error::from_errno(unlink_err);
  }
  return ok();
}

}  // namespace moor::platform

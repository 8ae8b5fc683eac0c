#include "moor-core/platform/open_beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace moor::platform {
namespace {

constexpr int kFileFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;

bool plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// One openat2 call; `unavailable` is set when the kernel (or a sandbox)
// refuses openat2 itself.
Result<FileHandle> open_with_openat2(int anchor, const std::string& relative, bool& unavailable) {
  struct open_how how {};
  how.flags = static_cast<std::uint64_t>(kFileFlags);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  // EAGAIN: a rename raced the lookup, which the kernel will not risk
  // resolving beneath the anchor; a few more tries settle an ordinary race.
  for (int tries = 0;; ++tries) {
    const long fd = ::syscall(SYS_openat2, anchor, relative.c_str(), &how, sizeof how);
    if (fd >= 0) return FileHandle(static_cast<int>(fd));
    if (errno == EINTR || (errno == EAGAIN && tries < 16)) continue;
    // Older container sandboxes answer a system call they do not know with
    // EPERM instead of ENOSYS; the walk then gives the real answer.
    if (errno == ENOSYS || errno == EPERM) unavailable = true;
    return Error::from_errno(errno);
  }
}

// Each folder is opened with O_NOFOLLOW | O_DIRECTORY below the one before,
// so a component swapped for a link fails with ELOOP and one swapped for a
// file with ENOTDIR; no name is ever resolved through a link.
Result<FileHandle> open_by_walk(int anchor, std::span<const std::string> components) {
  FileHandle folder;
  int at = anchor;
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    const int fd = ::openat(at, components[i].c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_DIRECTORY);
    if (fd < 0) return Error::from_errno(errno);
    folder = FileHandle(fd);
    at = folder.fd();
  }
  const int fd = ::openat(at, components.back().c_str(), kFileFlags);
  if (fd < 0) return Error::from_errno(errno);
  return FileHandle(fd);
}

}  // namespace

Result<FileHandle> open_folder_anchor(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Error::from_errno(errno);
  return FileHandle(fd);
}

Result<FileHandle> open_beneath(const FileHandle& anchor, std::span<const std::string> components,
                                const OpenBeneathOptions& options) {
  if (components.empty()) return Error::from_errno(EXDEV);
  std::string relative;
  for (const std::string& name : components) {
    if (!plain_name(name)) return Error::from_errno(EXDEV);
    if (!relative.empty()) relative += '/';
    relative += name;
  }
  if (!options.force_walk) {
    bool unavailable = false;
    auto opened = open_with_openat2(anchor.fd(), relative, unavailable);
    if (opened || !unavailable) return opened;
  }
  return open_by_walk(anchor.fd(), components);
}

bool is_outside_error(const Error& error) {
  const auto code = error.os_code();
  return code && (*code == ELOOP || *code == EXDEV || *code == ENOTDIR);
}

}  // namespace moor::platform

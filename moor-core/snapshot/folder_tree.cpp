#include "moor-core/snapshot/folder_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace moor::snapshot {
namespace {

struct FolderId {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FolderId&, const FolderId&) = default;
};

// A folder on the walk's branch: who it is, and the names in it not yet
// done (the last one is next; a folder being walked stays there until it is
// left).
struct Level {
  FolderId id;
  std::vector<std::string> pending;
};

Result<platform::FileHandle> open_folder_at(int dir, const char* name) {
  const int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Error::from_errno(errno);
  return platform::FileHandle(fd);
}

Result<FolderId> id_of(const platform::FileHandle& folder) {
  struct stat info {};
  if (::fstat(folder.fd(), &info) != 0) return Error::from_errno(errno);
  return FolderId{info.st_dev, info.st_ino};
}

// The names in `folder`, read through a descriptor of their own, so that the
// walk's descriptor keeps no listing state.
Result<std::vector<std::string>> names_in(const platform::FileHandle& folder) {
  const int fd = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Error::from_errno(errno);
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), &::closedir);
  if (!dir) {
    const int saved = errno;
    ::close(fd);
    return Error::from_errno(saved);
  }
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) return Error::from_errno(errno);
  return names;
}

Result<Level> enter(const platform::FileHandle& folder) {
  const FolderId id = TRY(id_of(folder));
  return Level{id, TRY(names_in(folder))};
}

Error folder_moved() { return Error(ErrorKind::Other, "Folder moved while it was read"); }

Result<void> unlink_at(const platform::FileHandle& folder, const std::string& name, int flags) {
  if (::unlinkat(folder.fd(), name.c_str(), flags) != 0) return Error::from_errno(errno);
  return ok();
}

}  // namespace

Result<void> walk_folder_tree(const platform::FileHandle& folder, TreeWalk walk) {
  platform::FileHandle here = TRY(open_folder_at(folder.fd(), "."));
  std::vector<Level> branch;
  branch.push_back(TRY(enter(here)));
  for (;;) {
    if (branch.back().pending.empty()) {
      branch.pop_back();
      if (branch.empty()) return ok();
      platform::FileHandle up = TRY(open_folder_at(here.fd(), ".."));
      if (TRY(id_of(up)) != branch.back().id) return folder_moved();
      here = std::move(up);
      std::vector<std::string>& pending = branch.back().pending;
      if (walk == TreeWalk::Remove) TRY(unlink_at(here, pending.back(), AT_REMOVEDIR));
      pending.pop_back();
      continue;
    }
    const std::string& name = branch.back().pending.back();
    struct stat info {};
    if (::fstatat(here.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return Error::from_errno(errno);
    if (!S_ISDIR(info.st_mode)) {
      if (walk == TreeWalk::Remove) TRY(unlink_at(here, name, 0));
      branch.back().pending.pop_back();
      continue;
    }
    platform::FileHandle inner = TRY(open_folder_at(here.fd(), name.c_str()));
    branch.push_back(TRY(enter(inner)));
    here = std::move(inner);
  }
}

Result<void> remove_folder_tree(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Error::from_errno(errno);
  TRY(walk_folder_tree(platform::FileHandle(fd), TreeWalk::Remove));
  if (::rmdir(path.c_str()) != 0) return Error::from_errno(errno);
  return ok();
}

}  // namespace moor::snapshot

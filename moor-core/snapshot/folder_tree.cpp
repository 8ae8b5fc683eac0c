#include "moor-core/snapshot/folder_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "moor-core/base/text_pair.h"

namespace moor::snapshot {
namespace {

constexpr TextPair kFolderOnAnotherFileSystemLeft{
    "Папка {} находится в другой файловой системе (это точка монтирования); она и содержащие её папки оставлены "
    "на месте",
    "The folder {} is on another file system (a mount point); it and the folders that hold it were left in place"};

// Which folder it is, and on which mount. A bind mount of a folder of the
// same file system has the device of its source, so the mount id tells it
// apart (0 on a kernel that does not give it: the device alone decides).
struct FolderId {
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t mount = 0;
  friend bool operator==(const FolderId&, const FolderId&) = default;
  [[nodiscard]] bool same_mount(const FolderId& other) const {
    return device == other.device && mount == other.mount;
  }
};

// A folder on the walk's branch: who it is, the names in it not yet done
// (the last one is next; a folder being walked stays there until it is
// left), and whether something below it stays because it lies on another
// file system.
struct Level {
  FolderId id;
  std::vector<std::string> pending;
  bool keeps_mount = false;
};

Result<platform::FileHandle> open_folder_at(int dir, const char* name) {
  const int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Error::from_errno(errno);
  return platform::FileHandle(fd);
}

Result<FolderId> id_of(const platform::FileHandle& folder) {
  struct statx info {};
  if (::statx(folder.fd(), "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_MNT_ID, &info) != 0) {
    return Error::from_errno(errno);
  }
  const std::uint64_t mount = (info.stx_mask & STATX_MNT_ID) != 0 ? info.stx_mnt_id : 0;
  return FolderId{makedev(info.stx_dev_major, info.stx_dev_minor), info.stx_ino, mount};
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

Error folder_moved() { return Error(ErrorKind::Other, "Folder moved while it was read"); }

Result<void> unlink_at(const platform::FileHandle& folder, const std::string& name, int flags) {
  if (::unlinkat(folder.fd(), name.c_str(), flags) != 0) return Error::from_errno(errno);
  return ok();
}

// The path of the branch's current entry, from `shown_root`.
std::filesystem::path branch_path(const std::filesystem::path& shown_root, const std::vector<Level>& branch) {
  std::filesystem::path path = shown_root;
  for (const Level& level : branch) path /= level.pending.back();
  return path;
}

Error left_in_place(const std::filesystem::path& folder) {
  return Error::format(ErrorKind::Other, kFolderOnAnotherFileSystemLeft, {folder.string()});
}

// walk_folder_tree, naming a folder left in place from `shown_root`.
Result<void> walk_below(const platform::FileHandle& folder, TreeWalk walk, const std::filesystem::path& shown_root) {
  platform::FileHandle here = TRY(open_folder_at(folder.fd(), "."));
  const FolderId root = TRY(id_of(here));
  std::vector<Level> branch;
  branch.push_back(Level{root, TRY(names_in(here))});
  std::optional<std::filesystem::path> first_kept;
  for (;;) {
    if (branch.back().pending.empty()) {
      const bool kept = branch.back().keeps_mount;
      branch.pop_back();
      if (branch.empty()) break;
      platform::FileHandle up = TRY(open_folder_at(here.fd(), ".."));
      if (TRY(id_of(up)) != branch.back().id) return folder_moved();
      here = std::move(up);
      std::vector<std::string>& pending = branch.back().pending;
      if (kept) {
        branch.back().keeps_mount = true;
      } else if (walk == TreeWalk::Remove) {
        TRY(unlink_at(here, pending.back(), AT_REMOVEDIR));
      }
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
    const FolderId id = TRY(id_of(inner));
    if (!id.same_mount(root)) {
      // Another file system mounted here is not ours to read or empty: the
      // walk stays on the file system it started on.
      if (!first_kept) first_kept = branch_path(shown_root, branch);
      branch.back().keeps_mount = true;
      branch.back().pending.pop_back();
      continue;
    }
    branch.push_back(Level{id, TRY(names_in(inner))});
    here = std::move(inner);
  }
  if (first_kept && walk == TreeWalk::Remove) return left_in_place(*first_kept);
  return ok();
}

}  // namespace

Result<void> walk_folder_tree(const platform::FileHandle& folder, TreeWalk walk) {
  return walk_below(folder, walk, {});
}

Result<void> remove_folder_tree(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Error::from_errno(errno);
  const platform::FileHandle folder(fd);
  // A folder that is itself a mount point belongs to another file system
  // than the one it lies in.
  const platform::FileHandle parent = TRY(open_folder_at(folder.fd(), ".."));
  if (!TRY(id_of(folder)).same_mount(TRY(id_of(parent)))) return left_in_place(path);
  TRY(walk_below(folder, TreeWalk::Remove, path));
  if (::rmdir(path.c_str()) != 0) return Error::from_errno(errno);
  return ok();
}

}  // namespace moor::snapshot

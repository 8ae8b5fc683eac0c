#include "moor-core/storage/working_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "moor-core/texts/archive_texts.h"

namespace moor::storage {
namespace {

Result<void> create_folders_private(const std::filesystem::path& folder) {
  // Collect the missing components from the top down, then make each 0700:
  // folders under the data folder hold user data.
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path p = folder; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0) break;
    if (errno != ENOENT) return Error::from_errno(errno);
    missing.push_back(p);
    if (p.parent_path() == p) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return Error::from_errno(errno);
  }
  return ok();
}

Result<bool> is_real_folder(const std::filesystem::path& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return Error::from_errno(errno);
  return S_ISDIR(st.st_mode);
}

}  // namespace

Result<void> ensure_not_symlink(const std::filesystem::path& folder) {
  TRY(create_folders_private(folder));
  // lstat never follows: a link reads as a link, never as its target. The
  // second look closes the window in which the folder could be swapped for a
  // link right after the first.
  if (!TRY(is_real_folder(folder)) || !TRY(is_real_folder(folder))) {
    return Error(texts::kChooseWorkingFolderThatIsNotSymbolicLink);
  }
  return ok();
}

}  // namespace moor::storage

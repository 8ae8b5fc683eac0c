/*
 * Decides whether the path recorded for an archive still leads to that archive's own file.
 * check_archive_file_path judges the path, its folder and the kind of entry;
 * inspect_archive_before_delete then opens the file, has its identity read against the archive and
 * profile ids, and returns the open handle with device and inode. is_same_file later compares the
 * path with those two numbers, so the inspection has to come first.
 */
#include "moor-desktop/deletion/archive_file_check.h"

#include <sys/stat.h>
#include <cerrno>

#include "moor-core/base/utf8.h"
#include "moor-core/json/reader.h"
#include "moor-core/snapshot/archive_identity.h"
#include "moor-core/texts/archive_texts.h"

namespace moor::desktop {
namespace {

std::string shown(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

// Only the last suffix counts, and case matters: "a.tar" passes, "a.tar.gz" (".gz") and "a.TAR" do
// not. A file named just ".tar" has no extension and is refused too.
bool has_archive_extension(const std::filesystem::path& path) {
  const std::string ext = path.filename().extension().native();
  return ext == ".tar" || ext == ".dorbi" || ext == ".qmoor";
}

Error ownership_error(const std::filesystem::path& path) {
  return Error::format(ErrorKind::Message, texts::kCouldNotVerifyWhichProjectOwnsArchive, {shown(path)});
}

Result<void> check_archive_folder(const std::filesystem::path& folder) {
  struct stat followed {};
  // A folder that cannot be reached, as with an unmounted drive, is reported as unavailable and
  // kept apart from one that has changed.
  if (::stat(folder.c_str(), &followed) != 0) {
    return Error::format(ErrorKind::Message, texts::kArchiveFolderIsUnavailableCheckDriveConnectionAnd,
                         {shown(folder)})
        .set_cause(Error::from_errno(errno));
  }
  struct stat own {};
  const bool link = ::lstat(folder.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
  Error changed = Error::format(ErrorKind::Message, texts::kArchiveFolderPathHasChanged, {shown(folder)});
  if (link || !S_ISDIR(followed.st_mode)) return changed;
  std::error_code ec;
  // Resolves links in the whole path, which the test above does not: if "/mnt/a" links to
  // "/data/a", the folder "/mnt/a/x" becomes "/data/a/x" and counts as changed.
  const std::filesystem::path canonical = std::filesystem::canonical(folder, ec);
  if (ec) return Error::from_errno(ec.value());
  // Component by component: a trailing separator or "." in the recorded
  // folder is not the canonical folder either.
  if (!std::equal(canonical.begin(), canonical.end(), folder.begin(), folder.end())) return changed;
  return ok();
}

Result<ArchiveFileIdentity> open_and_identify(const std::filesystem::path& path, std::string_view archive_id,
                                              std::string_view profile_id) {
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0) return Error::from_errno(errno);
  platform::FileHandle file = TRY(platform::open_file(path, platform::OpenMode::Read));
  struct stat opened {};
  if (::fstat(file.fd(), &opened) != 0) return Error::from_errno(errno);
  // Opening follows a link and the name may be given to another file between the two calls. Both
  // results must be regular files with the same device and inode, so that the handle is the file
  // at the path.
  if (!S_ISREG(opened.st_mode) || !S_ISREG(named.st_mode) || opened.st_dev != named.st_dev ||
      opened.st_ino != named.st_ino) {
    return Error(ErrorKind::InvalidData, "The opened file is not the regular file at the archive path");
  }
  TRY(snapshot::read_archive_identity(file, archive_id, profile_id));
  // The open handle keeps the inode in use, so while the identity lives no new file on that device
  // can get the same number and be mistaken for this one.
  return ArchiveFileIdentity{std::move(file), opened.st_dev, opened.st_ino};
}

}  // namespace

Result<ArchiveFilePresence> check_archive_file_path(const std::filesystem::path& path) {
  if (!path.is_absolute() || !has_archive_extension(path) || !json::is_valid_utf8(path.native())) {
    return Error::format(ErrorKind::Message, texts::kInvalidArchivePath, {shown(path)});
  }
  const std::filesystem::path folder = path.parent_path();
  if (folder.empty() || folder == path) return Error(texts::kArchivePathIsMissingItsParentFolder);
  TRY(check_archive_folder(folder));
  struct stat own {};
  if (::lstat(path.c_str(), &own) != 0) {
    const int err = errno;
    // The folder was checked first, so this means a missing file in a folder that exists, not a
    // drive that is away.
    if (err == ENOENT) return ArchiveFilePresence::Absent;
    return Error::format(ErrorKind::Message, texts::kArchiveIsUnavailable, {shown(path)})
        .set_cause(Error::from_errno(err));
  }
  if (S_ISDIR(own.st_mode) || S_ISLNK(own.st_mode)) {
    return Error::format(ErrorKind::Message, texts::kDorbiExpectsRegularArchiveFileAt, {shown(path)});
  }
  return ArchiveFilePresence::Present;
}

Result<std::optional<ArchiveFileIdentity>> inspect_archive_before_delete(const std::filesystem::path& path,
                                                                         std::string_view archive_id,
                                                                         std::string_view profile_id) {
  if (TRY(check_archive_file_path(path)) == ArchiveFilePresence::Absent) {
    return std::optional<ArchiveFileIdentity>();
  }
  Result<ArchiveFileIdentity> identity = open_and_identify(path, archive_id, profile_id);
  // Whatever went wrong while opening or identifying, the user sees the ownership text and the
  // actual reason follows as its cause.
  if (!identity) return ownership_error(path).set_cause(std::move(identity).error());
  return std::optional<ArchiveFileIdentity>(std::move(*identity));
}

// False also when the path cannot be read or is now a link, so a caller cannot tell a vanished
// file from a replaced one.
bool is_same_file(const std::filesystem::path& path, const ArchiveFileIdentity& identity) {
  struct stat now {};
  if (::lstat(path.c_str(), &now) != 0) return false;
  return S_ISREG(now.st_mode) && now.st_dev == identity.device && now.st_ino == identity.inode;
}

}  // namespace moor::desktop

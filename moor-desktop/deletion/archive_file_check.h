#pragma once

#include <sys/types.h>
#include <filesystem>
#include <optional>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/platform/file_handle.h"

namespace moor::desktop {

// Whether an archive path names a file now (absent files are no error).
enum class ArchiveFilePresence : bool { Absent, Present };

// The archive file an inspection proved to be the expected archive: kept
// open (so the same file is still there to compare against) with the
// device and inode it has. Closed when dropped. Move-only.
struct ArchiveFileIdentity {
  platform::FileHandle file;
  dev_t device = 0;
  ino_t inode = 0;
};

// The path rules that every deletion applies before it touches a file, in
// order: absolute, with the extension "tar", "dorbi" or "qmoor" ("Invalid
// archive path {}"); a parent folder ("The archive path is missing its
// parent folder"); the folder readable ("The archive folder is unavailable
// ({}). Check the drive connection and folder permissions" over the system
// error), a real folder that is not a link and is its own canonical path
// ("The archive folder path has changed ({})"); then the path itself, read
// without following links: not found is Absent; another failure "The
// archive is unavailable ({})" over the system error; a folder or a link
// "Дорби expects a regular archive file at {}". Texts in the thread's
// language. Any thread.
[[nodiscard]] Result<ArchiveFilePresence> check_archive_file_path(const std::filesystem::path& path);

// check_archive_file_path, then for a present file: opens it, makes sure the
// opened file is the regular file the path names (no link, no swap between
// the check and the open), and reads its manifest identity, which must name
// archive `archive_id` of project `profile_id`. Returns nothing for an
// absent file. Failures: the path rule texts unchanged; everything of the
// open and identity step as "Could not verify which project owns archive
// {}" over the cause. Reads only headers and the manifest. Any thread.
[[nodiscard]] Result<std::optional<ArchiveFileIdentity>> inspect_archive_before_delete(
    const std::filesystem::path& path, std::string_view archive_id, std::string_view profile_id);

// Whether the path (not followed if a link) names the same file as the
// identity: same device and inode, and a regular file.
[[nodiscard]] bool is_same_file(const std::filesystem::path& path, const ArchiveFileIdentity& identity);

}  // namespace moor::desktop

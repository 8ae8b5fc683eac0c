#pragma once

#include <cstdint>
#include <filesystem>

#include "moor-core/base/result.h"

namespace moor::platform {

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

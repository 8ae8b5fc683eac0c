#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-desktop/catalog/sqlite_connection.h"

namespace moor::desktop {

// The name of the write probe's file, followed by 6 random letters/digits.
inline constexpr std::string_view kArchiveWriteProbePrefix = ".quillmoor-write-check-";
// What the write probe holds.
inline constexpr std::string_view kArchiveWriteProbeBytes = "QuillMoor";

// The default archive folder: `archives` in the data folder.
[[nodiscard]] std::filesystem::path default_archive_folder(const std::filesystem::path& data_folder);

// The archive folder in use: the stored `archive_dir` setting as it is (not
// checked for existence: users of the folder check it), else the default.
// Caller holds the catalog connection. Failure: the Database error.
[[nodiscard]] Result<std::filesystem::path> archive_folder(sql::Connection& db,
                                                           const std::filesystem::path& data_folder);

// Validates a newly chosen archive folder (or, with nothing, the default
// folder) and stores it (or removes the setting), returning the canonical path
// now in use. Checked in this order, the first failure ending it with nothing
// stored and nothing left in the folder:
//  - the folder canonicalises: else "The archive folder is unavailable.
//    Choose an existing folder." over the system error;
//  - it is a folder: else "Choose an archive folder";
//  - it is not inside the data folder's `work` (the data folder itself is
//    fine): else "Choose an archive folder outside the app's temporary files"
//    (a data folder that does not canonicalise gives its system error);
//  - it is not inside any of site_source_folders (those that do not
//    canonicalise are skipped): else "Choose an archive folder outside the
//    site's source folder";
//  - its volume keeps the free-space reserve (storage::check_free_space for 0
//    bytes): else that check's error;
//  - a probe file (kArchiveWriteProbePrefix + 6 characters, new) can be
//    created in it: else "Cannot write to the archive folder" over the system
//    error; its 9 bytes are written, flushed to disk, and the file closed
//    and removed: else the system error (the probe is still removed).
// The stored text is the canonical path with bytes that are not UTF-8
// replaced by U+FFFD. Caller holds the catalog connection for the whole call;
// blocks on the file system (a slow or network drive may take a while).
[[nodiscard]] Result<std::filesystem::path> set_archive_folder(
    sql::Connection& db, const std::filesystem::path& data_folder,
    const std::optional<std::filesystem::path>& new_folder,
    std::span<const std::filesystem::path> site_source_folders);

// Removes the `archive_dir` setting. Caller holds the catalog connection.
// Failure: the Database error.
[[nodiscard]] Result<void> reset_archive_folder(sql::Connection& db);

// Whether `path` is `folder` or lies below it, compared component by
// component (both should be canonical).
[[nodiscard]] bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& folder);

// The bytes as UTF-8 with every ill-formed sequence replaced by U+FFFD.
[[nodiscard]] std::string lossy_utf8(std::string_view bytes);

}  // namespace moor::desktop

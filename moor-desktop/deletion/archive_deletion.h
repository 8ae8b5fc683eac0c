#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-desktop/catalog/sqlite_connection.h"
#include "moor-desktop/deletion/archive_file_check.h"

namespace moor::desktop {

class DesktopCatalog;

// Whether another archive needs this one as its base: a recorded snapshot
// whose `base_id` is it, or an unrecorded job archive on disk (a backup job
// that named it as `incremental_base`, whose id is neither a snapshot nor a
// tombstone, whose id is a UUID and whose `archive_dir` holds "<id>.tar").
// Caller holds the catalog connection. Failure: the Database error, a job
// document that does not decode, the system error of testing the file.
[[nodiscard]] Result<bool> archive_has_dependants(sql::Connection& db, std::string_view archive_id);

// In one transaction: tombstones the id, deletes its snapshot row, checks the
// path again and removes the file, only when it is still the inspected file
// ("Could not verify which project owns archive {}" when a file appeared or
// was replaced; "Could not delete archive {}" over the system error when the
// removal fails). An absent file removes nothing. Any failure rolls the rows
// back (a removed file stays removed when only the commit failed). Caller
// holds the catalog connection.
[[nodiscard]] Result<void> commit_archive_removal(sql::Connection& db, std::string_view archive_id,
                                                  const std::filesystem::path& path,
                                                  const std::optional<ArchiveFileIdentity>& identity);

// The one routine that deletes a recorded archive (user deletion and
// retention): refuses an archive that another one needs ("Another backup
// depends on this archive."), reads its row ("Archive not found in the
// backups"), inspects the file (inspect_archive_before_delete), keeps the
// project's connection type locked, then commit_archive_removal. Caller holds
// the catalog connection (and, for a user deletion, the operation permit).
// Blocking on the disk; the job thread or an operation thread.
[[nodiscard]] Result<void> delete_archive(sql::Connection& db, std::string_view archive_id);

// The user's deletion of one archive: the operation permit without waiting
// ("Wait for the current operation to finish"), the finished start-up
// recovery ("Wait for Дорби to finish checking incomplete jobs"), the
// catalog connection (poisoned-lock text), then delete_archive. A pin does
// not protect from it. Errors carry their causes (the window shows
// chain_text()). Operation thread.
[[nodiscard]] Result<void> delete_archive_guarded(DesktopCatalog& catalog, std::string_view archive_id);

}  // namespace moor::desktop

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-desktop/backup_schedule/backup_policy.h"
#include "moor-desktop/catalog/sqlite_connection.h"

namespace moor::desktop {

class DesktopCatalog;

// The range of a policy's `keep_latest`.
inline constexpr std::uint32_t kMaxKeepLatest = 9999;

// Stores a project's policy (insert, or update the project's row): a count
// outside 1..9999 fails first ("Enter a backup count from 1 to 9999 or
// leave this field empty."), then the operation permit without waiting
// ("Wait for the current operation to finish"), the catalog connection
// (poisoned-lock text), the project ("Project not found"), the Database
// error. Does not wait for the start-up recovery and applies nothing now.
// Operation thread.
[[nodiscard]] Result<void> save_backup_policy(DesktopCatalog& catalog, std::string_view profile_id,
                                              std::optional<std::uint32_t> keep_latest, bool incremental);

// Every policy by project id. Caller holds the catalog connection.
[[nodiscard]] Result<std::map<std::string, BackupPolicy>> list_backup_policies(sql::Connection& db);

// Sets the pin of one archive in its snapshot document: the permit ("Wait
// for the current operation to finish"), the recovery inventory ("Wait for
// Дорби to finish checking incomplete jobs"), the connection; exactly one
// changed row, else "Archive not found in the backups". Operation thread.
[[nodiscard]] Result<void> set_archive_pinned(DesktopCatalog& catalog, std::string_view archive_id, bool pinned);

// After a successful backup: keeps the newest `keep_latest` archives of the
// project, pinned ones, the new one and every base they need, and deletes the
// rest through delete_archive, newest first, in passes that defer archives
// still needed by others (a pass that deletes nothing ends with success).
// Does nothing before the start-up recovery finished, and nothing after a
// partial crawl. Failures: the connection lock; a document that does not
// decode (nothing deleted); "Archive not found in the backups" for a new
// archive that is not the project's; "The base of an incremental backup is
// missing." (nothing deleted); the first error of a dependants check or a
// deletion (earlier deletions stand). Locks the catalog connection itself
// for the whole run (the caller must not hold it); runs inside the backup
// job, which holds the permit. Job thread.
[[nodiscard]] Result<void> apply_retention(DesktopCatalog& catalog, std::string_view profile_id,
                                           std::string_view new_archive_id, std::uint32_t keep_latest);

}  // namespace moor::desktop

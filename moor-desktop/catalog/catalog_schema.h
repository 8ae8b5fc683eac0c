#pragma once

#include <filesystem>

#include "moor-core/base/result.h"
#include "moor-desktop/catalog/sqlite_connection.h"

namespace moor::desktop {

// Runs every schema step of the catalog, in order, on a connection that is
// inside the open's transaction: the tables and the index, the removal of the
// index of earlier catalogs, the one-time attachment migration, and
// `user_version` 3. The statements are idempotent; versions 0 to 3 all take
// this same road. Failure: the first Database error (the caller rolls back).
[[nodiscard]] Result<void> apply_catalog_schema(sql::Connection& db, const std::filesystem::path& data_folder);

// The retention-policy table (one of the steps above).
[[nodiscard]] Result<void> create_backup_policies_table(sql::Connection& db);

}  // namespace moor::desktop

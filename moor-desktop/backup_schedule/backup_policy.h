#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-desktop/catalog/sqlite_connection.h"

namespace moor::desktop {

// One row of `backup_policies`: keep the newest `keep_latest` archives of a
// project (none: keep all), and whether to make incremental archives.
struct BackupPolicy {
  std::string profile_id;
  std::optional<std::uint32_t> keep_latest;
  bool incremental = false;

  bool operator==(const BackupPolicy&) const = default;
};

// Every policy row by project id, from
// "SELECT profile_id,keep_latest,incremental FROM backup_policies"; a later
// row of the same id replaces an earlier one. Caller holds the catalog
// connection. Failure: the Database error; a keep_latest that is negative or
// above 32 bits, or a non-integer flag, fails the whole read.
[[nodiscard]] Result<std::map<std::string, BackupPolicy>> collect_policy_rows(sql::Connection& db);

// The (keep_latest, incremental) of one project's policy row, or nothing when
// it has none (callers treat that as no policy). Caller holds the catalog
// connection. Failure: the Database error, or a column that does not decode.
[[nodiscard]] Result<std::optional<BackupPolicy>> query_policy_row(sql::Connection& db, std::string_view profile_id);

}  // namespace moor::desktop

/*
 * Reads the archive policies of projects from `backup_policies`, either the whole table as a map
 * or a single project's row. Both reads decode columns by type, so a bad value ends in an error
 * and not in a default policy.
 */
#include "moor-desktop/backup_schedule/backup_policy.h"

#include <tuple>

namespace moor::desktop {

Result<std::map<std::string, BackupPolicy>> collect_policy_rows(sql::Connection& db) {
  using Row = std::tuple<std::string, std::optional<std::uint32_t>, bool>;
  std::map<std::string, BackupPolicy> policies;
  auto on_row = [&](const sql::Row& row) -> Result<void> {
    auto [profile_id, keep_latest, incremental] = TRY(row.as<Row>());
    policies.insert_or_assign(profile_id, BackupPolicy{profile_id, keep_latest, incremental});
    return ok();
  };
  TRY(db.for_each_row("SELECT profile_id,keep_latest,incremental FROM backup_policies", on_row));
  return policies;
}

Result<std::optional<BackupPolicy>> query_policy_row(sql::Connection& db, std::string_view profile_id) {
  using Row = std::tuple<std::optional<std::uint32_t>, bool>;
  std::optional<Row> row = TRY(
      db.query_optional<Row>("SELECT keep_latest,incremental FROM backup_policies WHERE profile_id=?1", profile_id));
  // No row and a row with a null keep_latest stay distinct: an empty result against a policy
  // without a limit.
  if (!row) return std::optional<BackupPolicy>();
  return std::optional<BackupPolicy>(BackupPolicy{std::string(profile_id), std::get<0>(*row), std::get<1>(*row)});
}

}  // namespace moor::desktop

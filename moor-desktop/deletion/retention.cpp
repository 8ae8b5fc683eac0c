/*
 * Stores backup policies and pins, and applies the keep count after a backup. Retention loads the
 * project's archives newest first, works out the full set to keep, and only then deletes the rest
 * in passes that leave out whatever another archive still needs. The two functions that save
 * settings take the operation permit, while retention leaves it to its caller.
 */
#include "moor-desktop/deletion/retention.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <vector>

#include "moor-core/records/snapshot.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-core/texts/job_texts.h"
#include "moor-core/texts/project_texts.h"
#include "moor-desktop/catalog/desktop_catalog.h"
#include "moor-desktop/catalog/profile_rows.h"
#include "moor-desktop/deletion/archive_deletion.h"

namespace moor::desktop {
namespace {

// The position in this order is what the keep count is measured against. rowid settles equal times
// in favour of the row inserted later.
constexpr std::string_view kProjectArchivesNewestFirst =
    "SELECT json FROM snapshots WHERE json_extract(json,'$.profile_id')=?1 ORDER BY created_at DESC,rowid DESC";

// The ids to keep: for every archive kept by position, pin or being the new
// one, that archive and its whole base chain.
Result<std::set<std::string>> keep_set(const std::vector<Snapshot>& archives, std::string_view new_id,
                                       std::uint32_t keep_latest) {
  // Holds pointers into `archives`, which must not change while the map is in use. It knows this
  // project's archives only, so a base elsewhere counts as missing.
  std::unordered_map<std::string, const Snapshot*> by_id;
  for (const Snapshot& s : archives) by_id.emplace(s.id, &s);
  std::set<std::string> keep;
  for (std::size_t i = 0; i < archives.size(); ++i) {
    const Snapshot& s = archives[i];
    if (!(i < keep_latest || s.pinned || s.id == new_id)) continue;
    // Stops at an id that is already kept, because an earlier walk has followed its chain; this
    // also ends the walk if bases form a loop. With a count of 2 and c, b, a, where 'c' is built
    // on 'a', the first walk adds 'c' and 'a' and the second adds 'b', so 'a' stays although it is
    // third.
    for (const Snapshot* x = &s; !keep.contains(x->id);) {
      keep.insert(x->id);
      if (!x->base_id) break;
      auto base = by_id.find(*x->base_id);
      if (base == by_id.end()) return Error(texts::kBaseOfIncrementalBackupIsMissing);
      x = base->second;
    }
  }
  return keep;
}

// Every check that can refuse the run as a whole comes before the first deletion. A failure during
// the passes stops there, and archives already deleted stay deleted.
Result<void> retain(sql::Connection& db, std::string_view profile_id, std::string_view new_id,
                    std::uint32_t keep_latest) {
  std::vector<Snapshot> archives;
  auto on_row = [&](const sql::Row& row) -> Result<void> {
    const std::string document = TRY(row.as<std::string>());
    archives.push_back(TRY(decode_snapshot(document)));
    return ok();
  };
  TRY(db.for_each_row(kProjectArchivesNewestFirst, on_row, profile_id));
  auto added = std::find_if(archives.begin(), archives.end(), [&](const Snapshot& s) { return s.id == new_id; });
  if (added == archives.end()) return Error(texts::kArchiveNotFoundInBackups);
  // A crawl that stopped early is no reason to give up older complete copies.
  if (added->web && added->web->partial) return ok();
  const std::set<std::string> keep = TRY(keep_set(archives, new_id, keep_latest));
  std::vector<std::string> pending;
  for (const Snapshot& s : archives) {
    if (!keep.contains(s.id)) pending.push_back(s.id);
  }
  while (!pending.empty()) {
    std::vector<std::string> deferred;
    for (std::string& id : pending) {
      // Still asked after the keep set is made, since that set sees only this project's snapshot
      // rows. An unrecorded job archive can be built on one of these too.
      if (TRY(archive_has_dependants(db, id))) {
        deferred.push_back(std::move(id));
      } else {
        TRY(delete_archive(db, id));
      }
    }
    if (deferred.size() == pending.size()) break;  // what is still needed stays
    pending = std::move(deferred);
  }
  return ok();
}

}  // namespace

// The range is checked first, so a wrong count is reported even while another operation runs. An
// empty count is stored as NULL, and saving again replaces both values of the project's one row.
Result<void> save_backup_policy(DesktopCatalog& catalog, std::string_view profile_id,
                                std::optional<std::uint32_t> keep_latest, bool incremental) {
  if (keep_latest && (*keep_latest < 1 || *keep_latest > kMaxKeepLatest)) {
    return Error(texts::kEnterBackupCountFrom1To9999Or);
  }
  auto permit = catalog.operation_permit().try_take();
  if (!permit) return Error(texts::kWaitForCurrentOperationToFinish);
  return catalog.with_connection([&](sql::Connection& db) -> Result<void> {
    if (!TRY(load_profile(db, profile_id))) return Error(texts::kProjectNotFound);
    std::optional<std::int64_t> count;
    if (keep_latest) count = *keep_latest;
    TRY(db.execute(
        "INSERT INTO backup_policies(profile_id,keep_latest,incremental) VALUES(?1,?2,?3)\n"
        "ON CONFLICT(profile_id) DO UPDATE SET keep_latest=excluded.keep_latest,incremental=excluded.incremental",
        profile_id, count, static_cast<std::int64_t>(incremental ? 1 : 0)));
    return ok();
  });
}

Result<std::map<std::string, BackupPolicy>> list_backup_policies(sql::Connection& db) {
  return collect_policy_rows(db);
}

Result<void> set_archive_pinned(DesktopCatalog& catalog, std::string_view archive_id, bool pinned) {
  auto permit = catalog.operation_permit().try_take();
  if (!permit) return Error(texts::kWaitForCurrentOperationToFinish);
  // Pinning needs only the recovery inventory, whereas apply_retention waits for recovery to
  // finish.
  if (!catalog.recovery_inventory_loaded()) return Error(texts::kWaitForDorbiToFinishCheckingIncompleteJobs);
  return catalog.with_connection([&](sql::Connection& db) -> Result<void> {
    // json(?2) turns the text into a JSON boolean; without it json_set would store the string
    // "true". SQLite counts matched rows even when the value stays the same, so a repeated pin
    // still reports 1, and 0 means there is no such archive.
    const std::int64_t changed =
        TRY(db.execute("UPDATE snapshots SET json=json_set(json,'$.pinned',json(?2)) WHERE id=?1", archive_id,
                       std::string_view(pinned ? "true" : "false")));
    if (changed != 1) return Error(texts::kArchiveNotFoundInBackups);
    return ok();
  });
}

// Takes no permit, so it can run inside an operation that already holds it. Unfinished recovery
// counts as success: nothing is deleted, and the caller gets no error for it.
Result<void> apply_retention(DesktopCatalog& catalog, std::string_view profile_id, std::string_view new_archive_id,
                             std::uint32_t keep_latest) {
  if (!catalog.recovery_finished()) return ok();
  return catalog.with_connection(
      [&](sql::Connection& db) { return retain(db, profile_id, new_archive_id, keep_latest); });
}

}  // namespace moor::desktop

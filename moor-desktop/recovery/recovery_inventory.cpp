/*
 * Collects the jobs, the known and deleted snapshot ids and the folders to search for archives.
 * Jobs are decoded first because their archive folders complete the last set.
 */
#include "moor-desktop/recovery/recovery_inventory.h"

#include "moor-desktop/archive_settings/archive_folder.h"

namespace moor::desktop {

Result<RecoveryInventory> load_recovery_inventory(sql::Connection& db, const std::filesystem::path& data_folder) {
  RecoveryInventory inventory;
  for (const std::string& json : TRY(db.query_all<std::string>("SELECT json FROM jobs"))) {
    inventory.jobs.push_back(TRY(decode_job(json)));
  }
  for (std::string& id : TRY(db.query_all<std::string>("SELECT id FROM snapshots"))) {
    inventory.snapshot_ids.insert(std::move(id));
  }
  for (std::string& id : TRY(db.query_all<std::string>("SELECT id FROM deleted_snapshots"))) {
    inventory.deleted_snapshot_ids.insert(std::move(id));
  }
  // Folders are compared as written, not resolved on disk, so two spellings of one folder stay
  // separate entries.
  inventory.archive_folders.insert(default_archive_folder(data_folder));
  inventory.archive_folders.insert(TRY(archive_folder(db, data_folder)));
  for (const Job& job : inventory.jobs) {
    if (job.archive_dir) inventory.archive_folders.insert(*job.archive_dir);
  }
  return inventory;
}

}  // namespace moor::desktop

#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/records/job.h"
#include "moor-core/records/profile.h"
#include "moor-core/records/snapshot.h"
#include "moor-desktop/backup_schedule/backup_policy.h"
#include "moor-desktop/backup_schedule/backup_schedule.h"
#include "moor-desktop/catalog/desktop_catalog.h"
#include "moor-desktop/catalog/guarded.h"
#include "moor-desktop/recovery/recovery_inventory.h"

// What the window asks of the backup service. The service proper (running
// jobs, the full start-up recovery, deletion, ...) lives in moor-desktop once
// it exists; until then these calls answer from what the catalog offers.
namespace quillmoor {

// What the screens show, handed through whole.
struct CatalogOverview {
  std::filesystem::path archive_folder;
  bool archive_folder_is_default = true;
  std::uint64_t archive_count = 0;
  std::uint64_t archive_bytes = 0;
  std::vector<moor::Profile> projects;                     // in the catalog's order
  std::vector<moor::Snapshot> latest_archives;             // newest archive of each project
  std::map<std::string, moor::desktop::BackupSchedule> schedules;  // by project id
  std::map<std::string, moor::desktop::BackupPolicy> policies;     // by project id
  std::vector<moor::Job> recent_jobs;                      // newest first, at most 50
};

// What the start-up recovery tells the window.
struct RecoveryReport {
  std::vector<std::string> warnings;
  std::uint64_t recovered_archives = 0;
  std::uint64_t interrupted_jobs = 0;
};

// The folder the start-up recovery scans now (display form; empty before the
// first), shared by the state and the recovery; written by the recovery,
// read by the workspace under its mutex.
struct StartupCheckStatus {
  std::string folder;
};
using SharedStartupCheck = std::shared_ptr<moor::desktop::Guarded<StartupCheckStatus>>;

// Reads the overview under the catalog's connection lock. Failure: the
// poisoned-lock or Database error. Any thread; blocks on the catalog.
[[nodiscard]] moor::Result<CatalogOverview> load_catalog_overview(moor::desktop::DesktopCatalog& catalog);

// Reads the recovery inventory under the connection lock. Failure: as above.
[[nodiscard]] moor::Result<moor::desktop::RecoveryInventory> load_recovery_data(
    moor::desktop::DesktopCatalog& catalog);

// The start-up recovery: settles the jobs of the inventory left "running"
// by an earlier run, writing the display form of each archive folder it
// starts to scan into `status`. It does not set the recovery-finished mark.
// Failure: the first catalog error. Operation thread.
[[nodiscard]] moor::Result<RecoveryReport> recover_interrupted_jobs(const moor::desktop::RecoveryInventory& inventory,
                                                                    moor::desktop::DesktopCatalog& catalog,
                                                                    moor::desktop::Guarded<StartupCheckStatus>& status);

}  // namespace quillmoor

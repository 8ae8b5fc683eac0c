#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/records/job.h"
#include "moor-desktop/catalog/sqlite_connection.h"

namespace moor::desktop {

// What the start-up recovery starts from: a picture of the catalog taken
// once; jobs started after it are never touched by the recovery.
struct RecoveryInventory {
  std::vector<Job> jobs;  // every row of `jobs`, in row order
  std::set<std::string> snapshot_ids;
  std::set<std::string> deleted_snapshot_ids;
  // The default archive folder, the current one and every job's
  // `archive_dir`: each once, ordered component by component.
  std::set<std::filesystem::path> archive_folders;
};

// Reads the inventory under the connection lock held by the caller.
// Failure: the Database error, or the decoding error of one job row (one
// undecodable row fails the whole inventory).
[[nodiscard]] Result<RecoveryInventory> load_recovery_inventory(sql::Connection& db,
                                                                const std::filesystem::path& data_folder);

}  // namespace moor::desktop

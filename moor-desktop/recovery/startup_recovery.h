#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-desktop/catalog/desktop_catalog.h"
#include "moor-desktop/catalog/guarded.h"
#include "moor-desktop/recovery/found_archive.h"
#include "moor-desktop/recovery/recovery_inventory.h"

namespace moor::desktop {

// What the start-up recovery did, for one notice in the window.
struct RecoveryReport {
  std::vector<std::string> warning_texts;  // in the order they arose, thread's language
  std::size_t archives_recovered = 0;
  std::size_t interrupted_jobs = 0;

  [[nodiscard]] bool empty() const {
    return warning_texts.empty() && archives_recovered == 0 && interrupted_jobs == 0;
  }
};

// Takes the recovery's inventory under the catalog's connection lock and
// then lets pins and archive jobs in (recovery_inventory_loaded). Failure:
// the poisoned-lock text, the Database or decoding error. Operation thread.
[[nodiscard]] Result<RecoveryInventory> load_recovery_data(DesktopCatalog& catalog);

// The start-up recovery over an inventory, in three passes: removes the
// work folder and temporary files of every job; records every finished
// archive in the archive folders that the catalog does not know (verified
// in full, its file name its id, with its job "completed" when a backup job
// of the same project has that id); closes every job the inventory lists as
// "running" ("completed" for a backup whose archive is known, else
// "interrupted" with the text for its kind). Folder and file problems are
// warnings and the passes go on. Failures that end it (what was written
// stays written): the data folder cannot be resolved, its `work` is a link,
// a catalog read or write, the poisoned lock. The caller marks the catalog's
// recovery finished after a report. Operation thread; locks the catalog's
// connection per change.
[[nodiscard]] Result<RecoveryReport> recover_interrupted_jobs(const RecoveryInventory& inventory,
                                                              const std::filesystem::path& data_folder,
                                                              DesktopCatalog& catalog,
                                                              Guarded<RecoveryStatus>& status);

// The notice for a report: "Startup recovery · archives recovered {} ·
// interrupted jobs {}. {}" with the warnings joined by spaces; empty for an
// empty report.
[[nodiscard]] std::string recovery_notice(const RecoveryReport& report);

}  // namespace moor::desktop

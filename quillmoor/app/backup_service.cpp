#include "quillmoor/app/backup_service.h"

#include "moor-desktop/catalog/catalog_overview.h"
#include "quillmoor/app/gui_catalog.h"

namespace quillmoor {

using moor::desktop::DesktopCatalog;

moor::Result<CatalogOverview> load_catalog_overview(DesktopCatalog& catalog) {
  moor::desktop::CatalogOverview read = TRY(moor::desktop::load_catalog_overview(catalog));
  CatalogOverview overview;
  overview.archive_folder = read.archive_folder;
  overview.archive_folder_is_default = read.archive_folder_is_default;
  overview.archive_count = read.archive_count;
  overview.archive_bytes = read.total_bytes;
  for (moor::desktop::OverviewProject& p : read.projects) overview.projects.push_back(std::move(p.profile));
  overview.latest_archives = std::move(read.archives);
  overview.schedules = std::move(read.schedules);
  overview.policies = std::move(read.policies);
  overview.recent_jobs = std::move(read.jobs);
  return overview;
}

moor::Result<moor::desktop::RecoveryInventory> load_recovery_data(DesktopCatalog& catalog) {
  auto inventory = catalog.with_connection([&](moor::desktop::sql::Connection& db) {
    return moor::desktop::load_recovery_inventory(db, catalog.data_folder());
  });
  if (inventory) catalog.mark_recovery_inventory_loaded();
  return inventory;
}

moor::Result<RecoveryReport> recover_interrupted_jobs(const moor::desktop::RecoveryInventory& inventory,
                                                      DesktopCatalog& /*catalog*/,
                                                      moor::desktop::Guarded<StartupCheckStatus>& status) {
  // Until the backup service settles interrupted jobs and records found
  // archives, the recovery only walks the folders it would scan, so the
  // window shows its progress; the catalog is left as it is.
  for (const std::filesystem::path& folder : inventory.archive_folders) {
    auto guard = status.lock();
    if (guard) (*guard)->folder = display_path(folder.string());
  }
  return RecoveryReport{};
}

}  // namespace quillmoor

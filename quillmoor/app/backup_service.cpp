#include "quillmoor/app/backup_service.h"

#include "moor-desktop/archive_settings/archive_folder.h"
#include "moor-desktop/catalog/job_rows.h"
#include "moor-desktop/catalog/profile_rows.h"
#include "quillmoor/app/gui_catalog.h"

namespace quillmoor {

using moor::desktop::DesktopCatalog;

moor::Result<CatalogOverview> load_catalog_overview(DesktopCatalog& catalog) {
  return catalog.with_connection([&](moor::desktop::sql::Connection& db) -> moor::Result<CatalogOverview> {
    CatalogOverview overview;
    overview.archive_folder = TRY(moor::desktop::archive_folder(db, catalog.data_folder()));
    overview.archive_folder_is_default =
        !TRY(db.query_optional<std::string>("SELECT value FROM settings WHERE key='archive_dir'")).has_value();
    auto totals = TRY((db.query_one<std::tuple<std::int64_t, std::int64_t>>(
        "SELECT count(*),CAST(total(json_extract(json,'$.bytes')) AS INTEGER) FROM snapshots")));
    overview.archive_count = static_cast<std::uint64_t>(std::get<0>(totals));
    overview.archive_bytes = static_cast<std::uint64_t>(std::get<1>(totals));
    overview.projects = TRY(moor::desktop::list_profiles(db));
    overview.schedules = TRY(moor::desktop::list_schedules(db));
    overview.policies = TRY(moor::desktop::collect_policy_rows(db));
    overview.recent_jobs = TRY(moor::desktop::list_recent_jobs(db));
    return overview;
  });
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

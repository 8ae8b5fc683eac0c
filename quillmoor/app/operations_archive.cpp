/*
 * Turns calls to the backup service into single results that the main thread can apply. The
 * workers take all they need as arguments and never touch AppState. Each stops at the first
 * failing step and answers its error; on success it wraps the outcome. Workers that save settings
 * or run an archive job reload the overview after the change, while pinning, deleting and reading
 * a header answer without one.
 */
#include "quillmoor/app/operations_archive.h"

#include "moor-core/storage/disk_full.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-core/texts/job_texts.h"
#include "moor-desktop/archive_settings/archive_folder_change.h"
#include "moor-desktop/backup_management/archive_job.h"
#include "moor-desktop/deletion/archive_deletion.h"
#include "moor-desktop/deletion/project_deletion.h"
#include "moor-desktop/deletion/retention.h"
#include "moor-desktop/read_model/catalog_overview.h"
#include "quillmoor/app/operations.h"

namespace quillmoor {
namespace {

// The step is done; the overview that follows it decides the result.
OperationResult changed_with_overview(const SharedCatalog& catalog, const moor::TextPair& notice) {
  moor::Result<CatalogOverview> overview = moor::desktop::load_catalog_overview(*catalog);
  if (!overview) return std::move(overview).error();
  // The notice is resolved on the operation thread, so it reads in the language the operation was
  // started with, even if the interface language changes meanwhile.
  return OperationResult(outcome::CatalogChanged{notice.str(), std::move(*overview)});
}

}  // namespace

moor::Result<ArchivePage> archive_page_worker(const SharedCatalog& catalog, const std::string& project_id,
                                              const std::optional<ArchiveCursor>& cursor) {
  return moor::desktop::list_project_archives_page(*catalog, project_id, cursor);
}

OperationResult pin_archive_worker(const SharedCatalog& catalog, const std::string& archive_id, bool pinned) {
  moor::Result<void> done = moor::desktop::set_archive_pinned(*catalog, archive_id, pinned);
  if (!done) return std::move(done).error();
  return OperationResult(outcome::ArchivePinned{});
}

OperationResult delete_worker(const SharedCatalog& catalog,
                              const std::shared_ptr<moor::platform::CredentialStore>& store,
                              const DeleteTarget& target) {
  // The lambda folds both kinds of deletion into one Result<void>, so the error check and the
  // echoed target below serve either. A kind other than Archive is deleted as a project.
  moor::Result<void> done = [&]() -> moor::Result<void> {
    if (target.kind == DeleteTarget::Kind::Archive) return moor::desktop::delete_archive_guarded(*catalog, target.id);
    // A null `store` selects the system's secret service. It is looked up only on this path,
    // because deleting an archive needs no credentials.
    std::shared_ptr<moor::platform::CredentialStore> system = store ? store : moor::platform::secret_service_store();
    return moor::desktop::delete_project(*catalog, *system, target.id);
  }();
  if (!done) return std::move(done).error();
  return OperationResult(outcome::Deleted{target});
}

OperationResult archive_header_worker(const std::string& archive_path,
                                      const std::optional<std::string>& destination) {
  // Only the presence of a destination matters here: "/srv/out" passes true for a restore, none
  // passes false for a verify. The path itself is just echoed, so the receiver can open the dialog
  // for the same request.
  moor::Result<bool> required = moor::desktop::archive_password_required(archive_path, destination.has_value());
  if (!required) return std::move(required).error();
  return OperationResult(outcome::ArchiveHeaderRead{archive_path, destination, *required});
}

OperationResult archive_job_worker(const SharedCatalog& catalog, const std::string& archive_path,
                                   const std::shared_ptr<const moor::SecretBuffer>& password,
                                   const std::optional<std::string>& destination) {
  std::optional<std::filesystem::path> parent;
  if (destination) parent = std::filesystem::path(*destination);
  // get() yields null when no password was given. The raw pointer is good for the whole call
  // because the caller's shared_ptr holds the buffer.
  moor::Result<moor::desktop::ArchiveJobReport> report =
      moor::desktop::run_archive_job(*catalog, archive_path, password.get(), parent);
  if (!report) return OperationResult(moor::storage::job_error(report.error()));
  // Read after the job so that it shows what the job left behind. The outcome needs both parts, so
  // a failed load answers its error in place of the report.
  moor::Result<CatalogOverview> overview = moor::desktop::load_catalog_overview(*catalog);
  if (!overview) return std::move(overview).error();
  return OperationResult(outcome::ArchiveJobFinished{std::move(*overview), std::move(*report)});
}

OperationResult save_policy_worker(const SharedCatalog& catalog, const std::string& project_id,
                                   std::optional<std::uint32_t> keep_latest, bool incremental) {
  // Both settings go in one call, so a single result covers them.
  moor::Result<void> saved = moor::desktop::save_backup_policy(*catalog, project_id, keep_latest, incremental);
  if (!saved) return std::move(saved).error();
  return changed_with_overview(catalog, moor::texts::kStorageSettingsSaved);
}

OperationResult save_schedule_worker(const SharedCatalog& catalog, const std::string& project_id,
                                     const std::optional<moor::desktop::ScheduleSetting>& schedule) {
  moor::Result<void> saved = moor::desktop::save_schedule(*catalog, project_id, schedule);
  if (!saved) return std::move(saved).error();
  return changed_with_overview(catalog, moor::texts::kScheduleSaved);
}

OperationResult archive_folder_worker(const SharedCatalog& catalog, const std::optional<std::string>& folder) {
  std::optional<std::filesystem::path> chosen;
  // Converted only when present: no folder must stay nullopt, which means the default, and not
  // become an empty path.
  if (folder) chosen = std::filesystem::path(*folder);
  moor::Result<void> changed = moor::desktop::change_archive_folder(*catalog, chosen);
  if (!changed) return OperationResult(moor::storage::job_error(changed.error()));
  return changed_with_overview(catalog, moor::texts::kArchiveFolderSaved);
}

}  // namespace quillmoor

/*
 * Runs a verify or restore job over one archive and keeps the job's row in step with the outcome.
 * The row is written in one catalog call and closed in another, and the archive is read between
 * the two with no connection held. Refusals before the first call leave the catalog as it was.
 * After it, an archive error is kept aside until the row is closed and the leftovers are removed.
 */
#include "moor-desktop/backup_management/archive_job.h"

#include "moor-core/platform/open_beneath.h"
#include "moor-core/snapshot/archive_file.h"
#include "moor-core/snapshot/archive_reader.h"
#include "moor-core/source/archive_check_table.h"
#include "moor-core/storage/disk_full.h"
#include "moor-core/texts/job_texts.h"
#include "moor-desktop/archive_settings/archive_folder.h"
#include "moor-desktop/catalog/job_rows.h"
#include "moor-desktop/recovery/job_leftovers.h"

namespace moor::desktop {
namespace {

namespace fs = std::filesystem;

// Matches the path as text, so another spelling of the same file finds no owner. The outer query
// looks the id up in profiles, so a snapshot whose project row is gone gives none either.
Result<std::optional<std::string>> archive_owner(sql::Connection& db, const fs::path& archive) {
  return db.query_optional<std::string>(
      "SELECT p.id FROM profiles p WHERE p.id=(SELECT json_extract(s.json,'$.profile_id') FROM snapshots s "
      "WHERE json_extract(s.json,'$.path')=?1 LIMIT 1)",
      archive.string());
}

}  // namespace

Result<bool> archive_password_required(const fs::path& archive, bool restore) {
  return restore ? snapshot::archive_needs_password(archive) : snapshot::archive_is_encrypted(archive);
}

Result<ArchiveJobReport> run_archive_job(DesktopCatalog& catalog, const fs::path& archive,
                                         const SecretBuffer* password,
                                         const std::optional<fs::path>& restore_parent) {
  std::optional<OperationPermit::Held> permit = catalog.operation_permit().try_take();
  if (!permit) return Error(texts::kAnotherOperationIsAlreadyRunning);
  if (!catalog.recovery_inventory_loaded()) return Error(texts::kWaitForDorbiToFinishCheckingIncompleteJobs);

  std::optional<fs::path> parent;
  if (restore_parent) {
    // Only a folder that opens as one is a parent: a file or a missing path
    // fails here, before any job row is written.
    const platform::FileHandle folder = TRY(platform::open_folder_anchor(*restore_parent));
    // The job row and the archive reader both get the resolved path, so a link changed during the
    // job cannot lead them to different folders.
    std::error_code ec;
    parent = fs::canonical(*restore_parent, ec);
    if (ec) return Error::from_errno(ec.value());
  }
  Result<Job> recorded = catalog.with_connection([&](sql::Connection& db) -> Result<Job> {
    std::optional<std::string> owner = TRY(archive_owner(db, archive));
    // The row takes the parent as valid UTF-8, which may differ from the real name; the restore
    // itself uses the untouched path.
    Job created =
        new_job(parent ? JobKind::Restore : JobKind::Verify, std::move(owner),
                parent ? std::optional<std::string>(lossy_utf8(parent->string())) : std::nullopt, std::nullopt);
    TRY(start_job_record(db, catalog.data_folder(), created));
    return created;
  });
  if (!recorded) return std::move(recorded).error();
  const Job job = std::move(*recorded);

  Result<snapshot::OpenedArchive> opened =
      snapshot::open_snapshot_archive(archive, password, parent, job.id, source::archive_check_table());
  std::optional<Error> failure;
  if (!opened) failure = storage::job_error(opened.error());
  const Result<Job> finished = catalog.with_connection([&](sql::Connection& db) {
    // Without an error text the job is closed as completed.
    return finish_job(db, job, failure ? std::optional<std::string>(failure->chain_text()) : std::nullopt);
  });
  // Returns before the clean-up, so the work files stay together with the row that is still
  // running. Other catalog errors wait until the clean-up is done.
  if (!finished && is_poisoned_lock(finished.error())) return finished.error();
  (void)clean_up_job_leftovers(catalog.data_folder(), job);

  // The archive's error goes first, so a failure to close the row does not hide it.
  if (failure) return std::move(*failure);
  if (!finished) return finished.error();
  ArchiveJobReport report{std::move(opened->manifest), std::nullopt};
  if (opened->restored) report.restored = lossy_utf8(opened->restored->string());
  return report;
}

}  // namespace moor::desktop

/*
 * Brings the catalog back in line with the disk after jobs were cut off. Three passes share one
 * Pass, and their order carries meaning: leftovers are removed, archives without a row are
 * recorded, then running jobs are closed. The link between the last two is known_ids, which starts
 * with the listed snapshots, grows with each recorded archive and decides whether a running backup
 * ends as completed or interrupted. Trouble with a single folder or archive becomes a warning,
 * while catalog errors travel up through TRY and end the run.
 */
#include "moor-desktop/recovery/startup_recovery.h"

#include <map>
#include <set>
#include <utility>

#include "moor-core/snapshot/archive_file_name.h"
#include "moor-core/storage/disk_full.h"
#include "moor-core/storage/working_folder.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-core/texts/job_texts.h"
#include "moor-desktop/catalog/job_rows.h"
#include "moor-desktop/recovery/job_leftovers.h"
#include "moor-desktop/recovery/recovery_finding.h"

namespace moor::desktop {
namespace {

namespace fs = std::filesystem;

// The first four members are references, so the inventory, the resolved data folder, the catalog
// and the status must outlive the passes. The report and known_ids belong to the run.
struct Pass {
  const RecoveryInventory& inventory;
  const fs::path& data_folder;
  DesktopCatalog& catalog;
  Guarded<RecoveryStatus>& status;
  RecoveryReport report;
  std::set<std::string> known_ids;
};

// Covers all listed jobs, not just the running ones. They are grouped by folder and prefix first,
// so ten backups that share a folder cause one call with ten ids instead of ten scans.
void pass_temporary_files(Pass& pass) {
  std::map<std::pair<fs::path, std::string>, std::set<std::string>> temp_files;
  for (const Job& job : pass.inventory.jobs) {
    // A failure here is only noted, and the job's temporary files are still collected below.
    if (auto removed = remove_job_work_folder(pass.data_folder, job.id); !removed) {
      pass.report.warning_texts.push_back(
          format_text(texts::kCouldNotCleanUpTemporaryFilesForJob, {job.id, {"e", removed.error().chain_text()}}));
    }
    if (auto location = job_temp_location(pass.data_folder, job)) {
      temp_files[{location->folder, std::string(location->prefix)}].insert(job.id);
    }
  }
  for (const auto& [where, ids] : temp_files) {
    set_recovery_progress_path(pass.status, where.first);
    if (auto removed = remove_job_temp_files(where.first, where.second, ids); !removed) {
      pass.report.warning_texts.push_back(format_text(
          texts::kCouldNotCleanUpTemporaryFilesIn, {where.first.string(), {"error", removed.error().chain_text()}}));
    }
  }
}

// A listed entry that may be an archive: an archive's file name, a plain
// file (not a folder or a link as the listing reports it).
// The entry's snapshot id when it is a candidate archive; none when it is
// not; the system error when its kind cannot be read.
Result<std::optional<std::string>> candidate_stem(const fs::directory_entry& entry) {
  std::optional<std::string> id = snapshot::parse_archive_file_name(entry.path());
  // The name is tested first, so unrelated files cost no status call and cannot cause a warning.
  if (!id) return id;
  std::error_code ec;
  // This looks at the entry itself and does not follow a link. With a followed status, a link to
  // an archive would pass for a plain file.
  const fs::file_status status = entry.symlink_status(ec);
  if (ec) return Error::from_errno(ec.value());
  if (fs::is_directory(status) || fs::is_symlink(status)) return std::optional<std::string>();
  return id;
}

// The result points into the inventory and is valid only as long as that is; null means no listed
// job has the id.
const Job* inventory_job(const RecoveryInventory& inventory, std::string_view id) {
  for (const Job& job : inventory.jobs) {
    if (job.id == id) return &job;
  }
  return nullptr;
}

// Success also covers archives that were skipped, damaged or refused. Only a failed catalog call
// gives an error, and that stops the whole listing.
Result<void> recover_candidate(Pass& pass, const fs::path& file, const std::string& stem) {
  if (pass.known_ids.contains(stem) || pass.inventory.deleted_snapshot_ids.contains(stem)) return ok();
  const Job* job = inventory_job(pass.inventory, stem);
  // The catalog is asked only about ids without a job, because it answers false for an id that has
  // a job row. Asking before the inspection spares reading a whole archive that would be refused.
  if (job == nullptr && !TRY(apply_recovery_finding_locked(pass.catalog, IdToTest{stem}))) return ok();

  Result<FoundArchive> found = inspect_found_archive(file);
  if (!found) {
    pass.report.warning_texts.push_back(
        format_text(texts::kCouldNotRecoverArchive, {{"id", stem}, storage::describe_job_error(found.error())}));
    return ok();
  }
  // The same id is not enough: a restore job, or a backup of another project, must not be
  // completed by this archive. The archive is then not recorded either.
  if (job != nullptr && (job->kind != JobKind::Backup || job->profile_id != found->profile_id)) {
    pass.report.warning_texts.push_back(
        format_text(texts::kCouldNotRecoverArchiveBecauseProjectDiffersFrom, {{"id", stem}}));
    return ok();
  }
  std::optional<Job> with_job;
  if (job != nullptr) with_job = *job;
  // False means the catalog refused the archive, for example because its project was deleted; that
  // gives no warning. The archive data is moved away here, so found must not be read afterwards.
  if (TRY(apply_recovery_finding_locked(pass.catalog, FoundArchiveFinding{std::move(*found), std::move(with_job)}))) {
    // Added only after the catalog took the archive, because the last pass completes a running
    // backup on the strength of this set.
    pass.known_ids.insert(stem);
    ++pass.report.archives_recovered;
  }
  return ok();
}

Result<void> pass_unknown_archives(Pass& pass) {
  for (const fs::path& folder : pass.inventory.archive_folders) {
    set_recovery_progress_path(pass.status, folder);
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
      pass.report.warning_texts.push_back(format_text(
          texts::kArchiveFolderIsUnavailable, {folder.string(), {"error", Error::from_errno(ec.value()).text()}}));
      // A folder that cannot be opened, such as one on a missing drive, must not keep the others
      // from being searched.
      continue;
    }
    // An entry that cannot be read is reported and the listing goes on (a
    // failed step of the listing itself leaves the iterator at its end).
    auto unreadable = [&](const Error& error) {
      pass.report.warning_texts.push_back(
          format_text(texts::kCouldNotReadEntryIn, {folder.string(), {"error", error.text()}}));
    };
    while (it != fs::directory_iterator()) {
      Result<std::optional<std::string>> stem = candidate_stem(*it);
      if (!stem) {
        unreadable(stem.error());
      } else if (*stem) {
        TRY(recover_candidate(pass, it->path(), **stem));
      }
      // The step is taken after every kind of entry, readable or not; skipping it for one would
      // repeat that entry forever.
      it.increment(ec);
      if (ec) unreadable(Error::from_errno(ec.value()));
    }
  }
  return ok();
}

// The inventory still shows the state before the recovery. A backup that the archive pass just
// completed is therefore listed as running here, and is written once more with its finish time.
Result<void> pass_running_jobs(Pass& pass) {
  for (const Job& listed : pass.inventory.jobs) {
    if (listed.status != JobStatus::Running) continue;
    Job job = listed;
    // The kind is tested too, so a restore or verification cannot end as completed through a
    // matching id.
    if (job.kind == JobKind::Backup && pass.known_ids.contains(job.id)) {
      job.status = JobStatus::Completed;
      job.error.reset();
    } else {
      job.status = JobStatus::Interrupted;
      job.error = job.kind == JobKind::Restore ? texts::kRestoreWasInterruptedCheckOutputFolderIfIt.str()
                                               : texts::kDorbiClosedBeforeBackupCouldBeConfirmedRun.str();
      ++pass.report.interrupted_jobs;
    }
    job.finished_at = unix_seconds_now();
    TRY(apply_recovery_finding_locked(pass.catalog, JobRowFinding{std::move(job)}));
  }
  return ok();
}

}  // namespace

Result<RecoveryInventory> load_recovery_data(DesktopCatalog& catalog) {
  RecoveryInventory inventory = TRY(catalog.with_connection(
      [&](sql::Connection& db) { return load_recovery_inventory(db, catalog.data_folder()); }));
  // Reached only when the load succeeded, since TRY returns early. Jobs let in from here on are
  // not in the inventory, so the last pass cannot close them as interrupted.
  catalog.mark_recovery_inventory_loaded();
  return inventory;
}

Result<RecoveryReport> recover_interrupted_jobs(const RecoveryInventory& inventory, const fs::path& data_folder,
                                                DesktopCatalog& catalog, Guarded<RecoveryStatus>& status) {
  std::error_code ec;
  const fs::path canonical = fs::canonical(data_folder, ec);
  if (ec) return Error::from_errno(ec.value());
  // Checked once before the passes, so a replaced work folder ends the run before anything is
  // removed or written.
  TRY(storage::ensure_not_symlink(canonical / "work"));

  // known_ids receives a copy of the listed ids, because it grows while the inventory stays
  // unchanged.
  Pass pass{inventory, canonical, catalog, status, {}, inventory.snapshot_ids};
  pass_temporary_files(pass);
  TRY(pass_unknown_archives(pass));
  TRY(pass_running_jobs(pass));
  // A member of a local is not moved by itself on return, so the move is spelled out to avoid
  // copying the warnings.
  return std::move(pass.report);
}

// Counts without warnings still give a notice; its last part is then empty.
std::string recovery_notice(const RecoveryReport& report) {
  if (report.empty()) return {};
  std::string warnings;
  for (const std::string& warning : report.warning_texts) {
    if (!warnings.empty()) warnings += ' ';
    warnings += warning;
  }
  return format_text(texts::kStartupRecoveryArchivesRecoveredInterruptedJobs,
                     {std::to_string(report.archives_recovered), std::to_string(report.interrupted_jobs), warnings});
}

}  // namespace moor::desktop

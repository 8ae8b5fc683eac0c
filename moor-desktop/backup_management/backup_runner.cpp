/*
 * Drives one backup job from its "started" event to its closing record. The source is dispatched,
 * the temporary files are removed and the token is finished, in that order, and then one of three
 * closers writes the job's row and its events. The finished token is asked before the dispatch
 * result, so a cancel outranks both success and failure. A completed job whose snapshot cannot be
 * recorded is closed as failed instead. The progress slot is emptied after the chosen closer
 * returns.
 */
#include "moor-desktop/backup_management/backup_runner.h"

#include "moor-core/scratch/scratch_dir.h"
#include "moor-core/source/source_kinds.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-core/texts/job_texts.h"
#include "moor-desktop/backup_management/backup_dispatch.h"
#include "moor-desktop/catalog/guarded.h"
#include "moor-desktop/catalog/job_rows.h"
#include "moor-desktop/recovery/job_leftovers.h"

namespace moor::desktop {
namespace {

namespace fs = std::filesystem;

// A warning of a completed job: an event, then the same text as a status.
void warn_completed(const JobReporter& reporter, JobLog& log, std::string text) {
  log_job_event(reporter, log, EventStatus::Warning, text);
  if (reporter.sink && *reporter.sink) (*reporter.sink)(StatusUpdate{std::move(text)});
}

Result<Snapshot> guarded_dispatch(PreparedJob& job, const JobReporter& reporter, const Result<BackupPolicy>& policy,
                                  const std::optional<fs::path>& checkpoint, const BackupSteps& steps) {
  try {
    return dispatch_backup_source(job, reporter, policy, checkpoint, steps);
  } catch (...) {
    return Error(texts::kJobEndedUnexpectedly);
  }
}

Result<std::optional<Snapshot>> close_stopped(DesktopCatalog& catalog, const PreparedJob& job,
                                              const JobReporter& reporter, const Result<std::size_t>& cleaned) {
  // If the row cannot be written, this returns before the "stopped" event, and the write error
  // takes precedence over a clean-up error.
  TRY(catalog.with_connection([&](sql::Connection& db) { return mark_job_stopped(db, job.job); }));
  log_job_event(reporter, *job.log, EventStatus::Stopped, display_cancelled());
  // By now the job is already recorded as stopped; the error only tells the caller that files may
  // remain.
  if (!cleaned) return Error(cleaned.error().chain_text());
  return std::optional<Snapshot>();
}

Result<std::optional<Snapshot>> close_failed(DesktopCatalog& catalog, const PreparedJob& job,
                                             const JobReporter& reporter, const Result<std::size_t>& cleaned,
                                             std::string failure) {
  auto written = catalog.with_connection([&](sql::Connection& db) { return finish_job(db, job.job, failure); });
  // Only a poisoned lock replaces the job's failure. Any other write error is dropped, so the
  // caller still gets the reason the backup failed.
  if (!written && is_poisoned_lock(written.error())) return std::move(written).error();
  if (!cleaned) log_job_event(reporter, *job.log, EventStatus::Warning, cleaned.error().chain_text());
  log_job_event(reporter, *job.log, EventStatus::Failed, failure);
  return Error(std::move(failure));
}

Result<std::optional<Snapshot>> close_completed(DesktopCatalog& catalog, const PreparedJob& job,
                                                const JobReporter& reporter, const Result<std::size_t>& cleaned,
                                                const Result<BackupPolicy>& policy,
                                                const std::optional<fs::path>& checkpoint, Snapshot snapshot,
                                                const BackupSteps& steps) {
  auto recorded =
      catalog.with_connection([&](sql::Connection& db) { return record_completed_snapshot(db, job.job, snapshot); });
  if (!recorded) {
    // A poisoned lock is returned directly, since closing as failed would need the same connection
    // again.
    if (is_poisoned_lock(recorded.error())) return std::move(recorded).error();
    return close_failed(catalog, job, reporter, cleaned, recorded.error().chain_text());
  }
  // Runs only once the new snapshot is recorded. An unreadable policy, a policy without a limit or
  // an absent step all mean that nothing is removed.
  if (policy && policy->keep_latest && steps.apply_retention) {
    if (auto kept = steps.apply_retention(catalog, snapshot.profile_id, snapshot.id, *policy->keep_latest); !kept) {
      warn_completed(reporter, *job.log,
                     format_text(texts::kCouldNotApplyBackupRetentionPolicy, {{"error", kept.error().chain_text()}}));
    }
  }
  // Reached only on completion, so a stopped or failed crawl keeps its checkpoint.
  if (checkpoint) {
    if (auto removed = remove_http_checkpoint(*checkpoint); !removed) {
      warn_completed(reporter, *job.log,
                     format_text(texts::kCouldNotFullyCleanUpTemporaryFiles,
                                 {{"error", removed.error().chain_text()}}));
    }
  }
  if (!cleaned) {
    warn_completed(reporter, *job.log,
                   format_text(texts::kCouldNotFullyCleanUpTemporaryFiles,
                               {{"error", cleaned.error().chain_text()}}));
  }
  // Logged last, so the warnings above come before the closing event.
  log_job_event(reporter, *job.log, EventStatus::Completed, texts::kArchiveVerifiedAndSaved.str());
  return std::optional<Snapshot>(std::move(snapshot));
}

}  // namespace

Result<BackupPolicy> read_backup_policy(DesktopCatalog& catalog, std::string_view project_id) {
  return catalog.with_connection([&](sql::Connection& db) -> Result<BackupPolicy> {
    std::optional<BackupPolicy> row = TRY(query_policy_row(db, project_id));
    if (row) return std::move(*row);
    // No row is not an error: the empty limit switches retention off.
    return BackupPolicy{std::string(project_id), std::nullopt, false};
  });
}

Result<std::optional<Snapshot>> run_backup_job(const std::shared_ptr<DesktopCatalog>& catalog, PreparedJob job,
                                               CancelTokenPtr token, JobUpdateSink sink, const BackupSteps& steps) {
  const JobReporter reporter{job.job.id, catalog, std::make_shared<const JobUpdateSink>(std::move(sink))};
  std::optional<fs::path> checkpoint;
  if (source::source_kind_row(job.profile.source.kind).crawls) {
    checkpoint = http_checkpoint_path(catalog->data_folder(), job.profile.id);
  }
  log_job_event(reporter, *job.log, EventStatus::Started, texts::kBackupStarted.str());

  // The lambda gives the closers a single way out, so the progress is cleared for each of them,
  // after the scope inside has put the previous token back.
  Result<std::optional<Snapshot>> outcome = [&]() -> Result<std::optional<Snapshot>> {
    CancelScope scope(token);
    // Kept as a result, not unwrapped: a policy that cannot be read is passed on to the dispatch
    // and does not end the job here.
    const Result<BackupPolicy> policy = read_backup_policy(*catalog, job.profile.id);
    Result<Snapshot> dispatched = guarded_dispatch(job, reporter, policy, checkpoint, steps);
    // Runs whatever the dispatch returned, and before the token is finished, so a cancel during
    // the clean-up still closes the job as stopped.
    const Result<std::size_t> cleaned = clean_up_job_leftovers(catalog->data_folder(), job.job);
    // False means that a cancel came first. This holds even when the dispatch succeeded, and its
    // snapshot is then not recorded.
    if (!finish_token(*token)) return close_stopped(*catalog, job, reporter, cleaned);
    if (!dispatched) return close_failed(*catalog, job, reporter, cleaned, dispatched.error().text());
    return close_completed(*catalog, job, reporter, cleaned, policy, checkpoint, std::move(*dispatched), steps);
  }();

  clear_job_progress(*catalog);
  return outcome;
}

}  // namespace moor::desktop

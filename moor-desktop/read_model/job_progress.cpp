/*
 * Carries what a running job reports to two places: the catalog's progress slot, which keeps the
 * latest state, and the caller's sink, which receives each update. Progress goes through
 * publish_job_update and touches both; log entries go through send_logged_event and reach the sink
 * alone. The three factory functions adapt transfer events, retry notices and snapshot callbacks
 * to these two paths, holding copies of the reporter and a share of the log.
 */
#include "moor-desktop/read_model/job_progress.h"

#include <utility>

#include "moor-core/texts/app_texts.h"
#include "moor-core/texts/job_texts.h"

namespace moor::desktop {

void publish_job_update(const JobReporter& reporter, JobProgress progress) {
  if (reporter.catalog) {
    // The guard lives only for this statement, so the slot is unlocked again before the sink runs.
    // A sink that reads the slot then neither blocks on it nor finds an older update of this job
    // step.
    if (auto slot = reporter.catalog->progress_slot().lock()) **slot = progress;
  }
  // Both the pointer and the function in it may be empty; calling an empty std::function would
  // throw.
  if (reporter.sink && *reporter.sink) (*reporter.sink)(ProgressUpdate{std::move(progress)});
}

void report_job_progress(const JobReporter& reporter, std::uint64_t current, std::uint64_t total, std::string phase,
                         std::string unit, bool total_is_limit) {
  JobProgress progress;
  progress.job_id = reporter.job_id;
  progress.phase = std::move(phase);
  progress.unit = std::move(unit);
  progress.current = current;
  progress.total = total;
  progress.total_is_limit = total_is_limit;
  publish_job_update(reporter, std::move(progress));
}

void report_job_phase(const JobReporter& reporter, std::string phase) {
  report_job_progress(reporter, 0, 0, std::move(phase), std::string(), false);
}

void send_logged_event(const JobReporter& reporter, const Entry& entry, std::optional<std::string> log_failure) {
  if (reporter.sink && *reporter.sink) {
    (*reporter.sink)(LoggedEventUpdate{reporter.job_id, entry, std::move(log_failure)});
  }
}

void log_job_event(const JobReporter& reporter, JobLog& log, EventStatus status, std::string reason) {
  const Entry entry = append_job_event(log, status, std::move(reason));
  // The error is read after the append, so a failure to write this very entry travels with it.
  send_logged_event(reporter, entry, log.last_error());
}

TransferEventSink job_transfer_sink(JobReporter reporter, std::shared_ptr<JobLog> log) {
  return [reporter = std::move(reporter), log = std::move(log)](const Event& event) {
    if (event.status != EventStatus::Progress) {
      const Entry entry = append_job_log_line(*log, event);
      send_logged_event(reporter, entry, log->last_error());
    }
    JobProgress progress;
    progress.event = event;
    progress.job_id = reporter.job_id;
    progress.phase = event.phase;
    progress.unit = texts::kFiles.str();
    // An unfinished file does not count itself: at index 3 of 10, "completed" reports 3 and other
    // statuses report 2. Index 0 stays 0 instead of going below it.
    progress.current =
        event.status == EventStatus::Completed ? event.index : (event.index == 0 ? 0 : event.index - 1);
    progress.total = event.count;
    publish_job_update(reporter, std::move(progress));
  };
}

RetryNoticeSink job_retry_sink(JobReporter reporter, std::shared_ptr<JobLog> log) {
  return log_retry_notice([reporter = std::move(reporter), log = std::move(log)](std::string text) {
    // The text is copied for the log first and moved into the phase last; the other order would
    // log a moved-from string.
    log_job_event(reporter, *log, EventStatus::Retry, text);
    report_job_phase(reporter, std::move(text));
  });
}

snapshot::SnapshotProgress job_snapshot_progress(const JobReporter& reporter, std::shared_ptr<JobLog> log,
                                                 bool sftp) {
  snapshot::SnapshotProgress progress;
  progress.status = [reporter](const snapshot::JobStatus& status) {
    report_job_progress(reporter, status.value, status.total.value_or(0), status.text, status.unit, false);
  };
  progress.log_line = [reporter, log = std::move(log)](const std::string& line) {
    // Unlike the transfer sink, which keeps "progress" events out of the log, these lines are
    // logged with that status.
    log_job_event(reporter, *log, EventStatus::Progress, line);
  };
  progress.sftp = sftp;
  return progress;
}

void clear_job_progress(DesktopCatalog& catalog) {
  if (auto slot = catalog.progress_slot().lock()) (*slot)->reset();
}

}  // namespace moor::desktop

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "moor-core/records/event.h"
#include "moor-core/records/job.h"
#include "moor-core/retry/retry_notice.h"
#include "moor-core/snapshot/snapshot_progress.h"
#include "moor-core/transfer/job_progress.h"
#include "moor-core/transfer/transfer_event_sink.h"
#include "moor-desktop/catalog/desktop_catalog.h"
#include "moor-desktop/catalog/running_job_progress.h"
#include "moor-desktop/job_log/job_log.h"

namespace moor::desktop {

// One update of a running job, as its caller's sink receives it.
struct ProgressUpdate {
  JobProgress progress;
};
struct StatusUpdate {
  std::string text;  // a status line (the warnings of a completed job)
};
struct LoggedEventUpdate {
  std::string job_id;
  Entry entry;                             // the line just appended to the job log
  std::optional<std::string> log_failure;  // the log's latest write failure, if any
};
using JobUpdate = std::variant<ProgressUpdate, StatusUpdate, LoggedEventUpdate>;

// The caller's receiver of a job's updates. Called on the job's operation
// thread; the application's sink must be safe to share with the screens.
using JobUpdateSink = std::function<void(JobUpdate)>;

// What the steps of one job carry to report. Copies share the sink and the
// catalog; job thread.
struct JobReporter {
  std::string job_id;
  std::shared_ptr<DesktopCatalog> catalog;
  std::shared_ptr<const JobUpdateSink> sink;
};

// Stores a copy of `progress` in the catalog's progress slot (skipped when
// the slot is poisoned), then hands it to the sink. Never fails.
void publish_job_update(const JobReporter& reporter, JobProgress progress);
// A progress record of the reporter's job without an event, published.
void report_job_progress(const JobReporter& reporter, std::uint64_t current, std::uint64_t total, std::string phase,
                         std::string unit, bool total_is_limit);
// A step's phase without counts ("Connecting over SFTP", "Listing files").
void report_job_phase(const JobReporter& reporter, std::string phase);
// Hands an appended log entry to the sink (the progress slot is untouched).
void send_logged_event(const JobReporter& reporter, const Entry& entry, std::optional<std::string> log_failure);
// Appends a job-level event to the log and hands the entry to the sink.
void log_job_event(const JobReporter& reporter, JobLog& log, EventStatus status, std::string reason);

// The transfer-event sink of a job: every event but "progress" goes to the
// log and the sink; every event becomes a progress update counting files
// finished ("completed" counts its own file) out of the event's `count`.
[[nodiscard]] TransferEventSink job_transfer_sink(JobReporter reporter, std::shared_ptr<JobLog> log);
// The retry-notice sink of a job: a "retry" event with the retry text, then
// a progress update with that text as its phase.
[[nodiscard]] RetryNoticeSink job_retry_sink(JobReporter reporter, std::shared_ptr<JobLog> log);
// What the snapshot step reports: its statuses as progress updates and its
// log lines as job events "progress".
[[nodiscard]] snapshot::SnapshotProgress job_snapshot_progress(const JobReporter& reporter,
                                                               std::shared_ptr<JobLog> log, bool sftp);

// An engine step's progress sink (the crawl's, the bucket listing's) that
// publishes each update as the reporter's job progress. Borrows the
// reporter; job thread.
class StepProgress final : public JobProgressSink {
 public:
  explicit StepProgress(const JobReporter& reporter) : m_reporter(reporter) {}
  void report(const JobProgressUpdate& update) noexcept override {
    report_job_progress(m_reporter, update.value, update.total.value_or(0), update.phase, update.unit, false);
  }

 private:
  const JobReporter& m_reporter;
};

// Empties the catalog's progress slot (nothing when it is poisoned).
void clear_job_progress(DesktopCatalog& catalog);

}  // namespace moor::desktop

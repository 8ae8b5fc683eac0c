#pragma once

#include <memory>
#include <optional>
#include <string>

#include "moor-core/cancel/cancel_token.h"
#include "moor-core/records/job.h"
#include "moor-desktop/catalog/guarded.h"
#include "moor-desktop/catalog/running_job_progress.h"
#include "moor-desktop/read_model/job_progress.h"

namespace quillmoor {

// What the running backup job shares with the window: written by the job's
// threads under the mutex (record_job_update), read by the views through
// running_job_view and at the job's end. All absent when created.
struct RunningJobStatus {
  std::optional<moor::Job> job;                        // once the job is prepared
  std::optional<moor::desktop::JobProgress> progress;  // the latest
  std::optional<std::string> log_warning;              // the latest log write failure
  std::optional<std::string> status_text;              // the latest status text
};
using SharedJobStatus = std::shared_ptr<moor::desktop::Guarded<RunningJobStatus>>;

// The backup job tracked apart from the labelled operation.
struct RunningJob {
  moor::CancelTokenPtr token;
  SharedJobStatus status;
};

// What the views get of the running job: copies taken under the mutex.
struct RunningJobView {
  moor::Job job;
  std::optional<moor::desktop::JobProgress> progress;
};

// The job's update sink: replaces the progress or the status text, or the
// log warning when a logged line carries a write failure (a line without
// one leaves an earlier warning). A poisoned status drops the update. Any of
// the job's threads.
void record_job_update(moor::desktop::Guarded<RunningJobStatus>& status, moor::desktop::JobUpdate update);

// The view of the running job: nothing without a job, before it is prepared
// or with the status poisoned. Main thread.
[[nodiscard]] std::optional<RunningJobView> running_job_view(const std::optional<RunningJob>& running);

// The last log warning and the last status text joined by ". " when both
// exist; nothing when neither does or the status lock is poisoned.
[[nodiscard]] std::optional<std::string> running_job_closing_text(const RunningJob& job);

}  // namespace quillmoor

/*
 * Carries a backup job's state from the threads that report it to the code that shows it, through
 * one lock-guarded status. Updates overwrite single fields, so readers see the latest values and
 * no history. Readers copy while they hold the lock, so what they return stays valid after it is
 * released.
 */
#include "quillmoor/app/running_job.h"

namespace quillmoor {

void record_job_update(moor::desktop::Guarded<RunningJobStatus>& status, moor::desktop::JobUpdate update) {
  auto guard = status.lock();
  if (!guard) return;
  RunningJobStatus& s = **guard;
  // The update was taken by value, so get_if points into this function's own copy and its contents
  // can be moved out.
  if (auto* progress = std::get_if<moor::desktop::ProgressUpdate>(&update)) {
    s.progress = std::move(progress->progress);
  } else if (auto* text = std::get_if<moor::desktop::StatusUpdate>(&update)) {
    s.status_text = std::move(text->text);
  } else if (auto* logged = std::get_if<moor::desktop::LoggedEventUpdate>(&update)) {
    if (logged->log_failure) s.log_warning = std::move(logged->log_failure);
  }
}

std::optional<RunningJobView> running_job_view(const std::optional<RunningJob>& running) {
  if (!running || !running->status) return std::nullopt;
  auto guard = running->status->lock();
  if (!guard || !(*guard)->job) return std::nullopt;
  return RunningJobView{*(*guard)->job, (*guard)->progress};
}

std::optional<std::string> running_job_closing_text(const RunningJob& job) {
  if (!job.status) return std::nullopt;
  auto guard = job.status->lock();
  if (!guard) return std::nullopt;
  const RunningJobStatus& status = **guard;
  if (status.log_warning && status.status_text) return *status.log_warning + ". " + *status.status_text;
  if (status.log_warning) return status.log_warning;
  return status.status_text;
}

}  // namespace quillmoor

#include "quillmoor/app/running_job.h"

namespace quillmoor {

std::optional<std::string> running_job_closing_text(const RunningJob& job) {
  if (!job.status) return std::nullopt;
  auto guard = job.status->lock();
  if (!guard) return std::nullopt;
  const RunningJobStatus& status = **guard;
  if (status.last_warning && status.last_status) return *status.last_warning + ". " + *status.last_status;
  if (status.last_warning) return status.last_warning;
  return status.last_status;
}

}  // namespace quillmoor

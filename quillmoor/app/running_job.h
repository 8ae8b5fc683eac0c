#pragma once

#include <memory>
#include <optional>
#include <string>

#include "moor-core/cancel/cancel_token.h"
#include "moor-desktop/catalog/guarded.h"

namespace quillmoor {

// What the running backup job shares with the window: written by the job's
// thread under the mutex, read by the views and at the job's end.
struct RunningJobStatus {
  std::optional<std::string> last_warning;
  std::optional<std::string> last_status;
};
using SharedJobStatus = std::shared_ptr<moor::desktop::Guarded<RunningJobStatus>>;

// The backup job tracked apart from the labelled operation.
struct RunningJob {
  moor::CancelTokenPtr token;
  SharedJobStatus status;
};

// The last log warning and the last status text joined by ". " when both
// exist; nothing when neither does or the status lock is poisoned.
[[nodiscard]] std::optional<std::string> running_job_closing_text(const RunningJob& job);

}  // namespace quillmoor

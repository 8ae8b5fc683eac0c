#pragma once

#include <memory>
#include <optional>
#include <string>

#include "moor-desktop/backup_management/backup_start.h"
#include "moor-desktop/backup_management/backup_steps.h"
#include "quillmoor/app/app_state.h"
#include "quillmoor/app/task.h"

// The backup job as a background operation: started by the user's
// StartBackup or by a due schedule, prepared and run by the backup service
// on the operation thread, its updates kept in the shared RunningJobStatus.
namespace quillmoor {

// What the operation thread gets; moved into it.
struct BackupRequest {
  std::string project_id;
  std::optional<moor::desktop::ScheduleClaim> claim;  // none: a manual start
  moor::CancelTokenPtr token;
  std::shared_ptr<moor::desktop::DesktopCatalog> catalog;
  SharedJobStatus status;
  std::shared_ptr<const moor::desktop::BackupSteps> steps;
};

// Creates the job's token and status, keeps them as running_job (replacing
// any earlier one) and answers the operation's task; sets no label. No task
// and nothing changed without a catalog. The callers' guards come first.
// Main thread.
[[nodiscard]] Task start_backup_job_operation(AppState& state, std::string project_id,
                                              std::optional<moor::desktop::ScheduleClaim> claim);

// The operation: with the request's token current, prepares the job (the
// scheduled or the manual start), publishes its record in the status, runs
// it with record_job_update as its sink and answers BackupFinished (the
// archive, none when stopped, or the error text) or BackupSkipped (a
// schedule that was not due any more). A preparation failure after Stop is
// a stop, not an error. Operation thread, its language already set.
[[nodiscard]] Message backup_job_operation(BackupRequest request);

}  // namespace quillmoor

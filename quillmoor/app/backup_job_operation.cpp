/*
 * Splits a backup between two threads: the main thread packs a request, and the operation thread
 * consumes it and turns each outcome into one message. The cancel token and the status object are
 * shared by both sides, so a stop and the progress cross over without the worker touching
 * AppState. The job record is published only after preparation succeeds and before the run starts,
 * whose updates go to the same status.
 */
#include "quillmoor/app/backup_job_operation.h"

#include "moor-desktop/backup_management/backup_runner.h"
#include "quillmoor/app/operations.h"

namespace quillmoor {

Task start_backup_job_operation(AppState& state, std::string project_id,
                                std::optional<moor::desktop::ScheduleClaim> claim) {
  if (!state.catalog) return {};
  RunningJob job{moor::CancelToken::create(), std::make_shared<moor::desktop::Guarded<RunningJobStatus>>()};
  state.running_job = job;
  BackupRequest request{std::move(project_id), std::move(claim), job.token,
                        state.catalog,         job.status,       state.backup_steps};
  // The lambda is mutable because it moves the request out, so it can serve one run only.
  return background_task(
      [request = std::move(request)]() mutable -> Message { return backup_job_operation(std::move(request)); },
      [](moor::Error error) -> Message {
        return msg::BackupFinished{std::move(error), std::nullopt};
      });
}

Message backup_job_operation(BackupRequest request) {
  moor::CancelScope scope(request.token);
  moor::Result<std::optional<moor::desktop::PreparedJob>> prepared =
      [&]() -> moor::Result<std::optional<moor::desktop::PreparedJob>> {
    if (request.claim)
      return moor::desktop::start_scheduled_backup(request.catalog, request.project_id,
                                                   request.steps->credential_store, *request.claim);
    moor::Result<moor::desktop::PreparedJob> manual =
        moor::desktop::start_manual_backup(request.catalog, request.project_id, request.steps->credential_store);
    if (!manual) return std::move(manual).error();
    return std::optional<moor::desktop::PreparedJob>(std::move(*manual));
  }();
  if (!prepared) {
    // Looked at only when preparation failed; a stop that comes after a successful preparation is
    // left to the run, which gets the same token.
    if (request.token->is_cancelled()) return msg::BackupFinished{};
    return msg::BackupFinished{prepared.error(), std::nullopt};
  }
  // Only the claim path can be empty here, since a manual start wraps its job or fails.
  if (!*prepared) return msg::BackupSkipped{};
  {
    // The block ends the lock before the run, so the status is not held for the whole backup.
    auto guard = request.status->lock();
    if (!guard) return msg::BackupFinished{guard.error(), std::nullopt};
    (*guard)->job = (*prepared)->job;
  }
  auto sink = [status = request.status](moor::desktop::JobUpdate update) {
    record_job_update(*status, std::move(update));
  };
  moor::Result<std::optional<moor::Snapshot>> outcome =
      moor::desktop::run_backup_job(request.catalog, std::move(**prepared), request.token, std::move(sink),
                                    *request.steps);
  if (!outcome) return msg::BackupFinished{outcome.error(), std::nullopt};
  return msg::BackupFinished{std::nullopt, std::move(*outcome)};
}

}  // namespace quillmoor

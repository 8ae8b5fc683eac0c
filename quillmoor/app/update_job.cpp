/*
 * Turns job messages into state changes and follow-up tasks. A start checks that a backup may run,
 * clears the forms and dialogs, shows the Tasks screen and launches the worker. A stop request
 * reaches that worker through the token in running_job. The finished or skipped message then
 * clears running_job and asks for a catalog refresh, while ticks keep an open log current.
 */
#include "moor-core/texts/job_texts.h"
#include "quillmoor/app/backup_job_operation.h"
#include "quillmoor/app/editor_actions.h"
#include "quillmoor/app/error_text.h"
#include "quillmoor/app/operations.h"
#include "quillmoor/app/subscription.h"
#include "quillmoor/app/update.h"

// The running backup job and the timers.
namespace quillmoor {
namespace {

Task backup_finished(AppState& state, const msg::BackupFinished& m) {
  std::optional<std::string> closing;
  if (state.running_job) {
    // The closing text is built from the running job, so it must be read before the reset. When
    // present, it is appended to the stopped or saved notice and marks that notice as an error.
    closing = running_job_closing_text(*state.running_job);
    state.running_job.reset();
  }
  state.refresh_pending = true;
  // Clearing the flag lets the reread start even if an earlier read is still out. That read may
  // lack the job's last lines; its answer is dropped because the new read has another request id.
  state.log_read_pending = false;
  Task reread = reread_job_log(state);
  const std::string tail = closing ? ". " + *closing : std::string();
  if (m.error) {
    set_notice(state, error_text(*m.error), true);
  } else if (!m.archive) {
    set_notice(state, moor::texts::kBackupStopped.str() + tail, closing.has_value());
  } else {
    set_notice(state,
               moor::format_text(moor::texts::kBackupSavedFileCount, {std::to_string(m.archive->file_count), tail}),
               closing.has_value());
  }
  return reread.then(refresh_catalog_if_pending(state));
}

Task start_backup(AppState& state, msg::StartBackup& m) {
  if (!may_start_backup(state, m.project_id)) return {};
  close_project_editor(state);
  state.screen = Screen{ScreenKind::Tasks, {}};
  state.backup_request.reset();
  state.quit_dialog_shown = false;
  state.notice.reset();
  Task task = start_backup_job_operation(state, std::move(m.project_id), std::nullopt);
  return task.then(command::ScrollToTop{std::string(kWorkspaceContentId)});
}

}  // namespace

Task update_job(AppState& state, JobMessage& message) {
  return std::visit(Overloaded{
                        [&](msg::StartBackup& m) { return start_backup(state, m); },
                        [&](msg::StopBackup&) -> Task {
                          // Stopping is a request only. The job stays in running_job until its
                          // finished message arrives, so the state keeps showing it while the
                          // worker winds down.
                          if (state.running_job && state.running_job->token)
                            state.running_job->token->request_cancel();
                          return {};
                        },
                        [&](msg::BackupFinished& m) { return backup_finished(state, m); },
                        [&](msg::BackupSkipped&) {
                          state.running_job.reset();
                          state.refresh_pending = true;
                          return refresh_catalog_if_pending(state);
                        },
                        [&](msg::ScheduleTick& m) { return run_due_schedules(state, m.now); },
                        // The window redraws after a tick; an open job log is reread.
                        [&](msg::Tick&) { return reread_job_log(state); },
                    },
                    message);
}

}  // namespace quillmoor

#include "moor-core/json/uuid.h"
#include "moor-core/texts/job_texts.h"
#include "quillmoor/app/operations.h"
#include "quillmoor/app/update.h"

// The Tasks screen, the job log and the backup confirmation.
namespace quillmoor {
namespace {

std::filesystem::path logs_folder(const moor::desktop::DesktopCatalog& catalog) {
  return catalog.data_folder() / "logs";
}

Task open_job_log(AppState& state, const msg::OpenJobLog& m) {
  if (!state.catalog) return {};
  return run_labelled_operation(state, moor::texts::kReadingLog,
                                [folder = logs_folder(*state.catalog), id = m.job_id]() -> OperationResult {
                                  moor::Result<moor::desktop::LogTail> tail =
                                      moor::desktop::read_job_log_tail(folder, id);
                                  if (!tail) return OperationResult::failure(operation_error_text(tail.error()));
                                  return OperationResult::success(outcome::JobLogOpened{id, std::move(*tail)});
                                });
}

Task job_log_refreshed(AppState& state, msg::JobLogRefreshed& m) {
  if (!state.log_read_pending || m.request_id != state.log_read_request) return {};
  state.log_read_pending = false;
  if (!state.job_log) return {};
  if (m.result.ok())
    state.job_log->tail = std::move(*m.result.value);
  else
    set_notice(state, moor::format_text(moor::texts::kCouldNotRefreshLog, {{"error", m.result.error}}), true);
  return {};
}

}  // namespace

Task reread_job_log(AppState& state) {
  if (!state.job_log || state.log_read_pending || !state.catalog) return {};
  state.log_read_pending = true;
  state.log_read_request = moor::Uuid::random().to_string();
  return background_task(
      [folder = logs_folder(*state.catalog), id = state.job_log->job_id,
       request = state.log_read_request]() -> Message {
        moor::Result<moor::desktop::LogTail> tail = moor::desktop::read_job_log_tail(folder, id);
        if (!tail)
          return msg::JobLogRefreshed{TextResult<moor::desktop::LogTail>::failure(operation_error_text(tail.error())),
                                      request};
        return msg::JobLogRefreshed{TextResult<moor::desktop::LogTail>::success(std::move(*tail)), request};
      },
      [request = state.log_read_request](std::string text) -> Message {
        return msg::JobLogRefreshed{TextResult<moor::desktop::LogTail>::failure(std::move(text)), request};
      });
}

Task update_tasks(AppState& state, TasksMessage& message) {
  if (auto* m = std::get_if<msg::RequestBackup>(&message)) {
    if (!may_start_backup(state, m->project_id)) return {};
    state.backup_request = m->project_id;
    return command::ScrollToTop{std::string(kWorkspaceContentId)};
  }
  if (std::holds_alternative<msg::CancelBackupRequest>(message)) {
    state.backup_request.reset();
    return {};
  }
  if (auto* m = std::get_if<msg::OpenJobLog>(&message)) return open_job_log(state, *m);
  if (std::holds_alternative<msg::CloseJobLog>(message)) {
    state.job_log.reset();
    state.log_read_pending = false;
    return {};
  }
  if (auto* m = std::get_if<msg::JobLogRefreshed>(&message)) return job_log_refreshed(state, *m);
  return {};
}

}  // namespace quillmoor

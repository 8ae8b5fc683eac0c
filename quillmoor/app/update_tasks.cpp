/*
 * Handles the job list, the log view and the question asked before a backup. Slow work goes to a
 * worker that captures copies of what it needs and answers with an outcome or a log message. A log
 * is first opened as a labelled operation; later rereads run without a label and may overlap with
 * closing it. The pair log_read_pending and log_read_request decides which reread answer still
 * counts.
 */
#include "moor-core/json/uuid.h"
#include "moor-core/texts/app_texts.h"
#include "moor-core/texts/job_texts.h"
#include "moor-desktop/backup_management/archive_reveal.h"
#include "moor-desktop/catalog/job_rows.h"
#include "quillmoor/app/error_text.h"
#include "quillmoor/app/operations.h"
#include "quillmoor/app/update.h"

// The Tasks screen, the job log and the backup confirmation.
namespace quillmoor {
namespace {

Task open_job_log(AppState& state, const msg::OpenJobLog& m) {
  // The log is found through the catalog's data folder, so without an open catalog there is
  // nothing to read.
  if (!state.catalog) return {};
  return run_labelled_operation(state, moor::texts::kReadingLog,
                                [folder = state.catalog->data_folder(), id = m.job_id]() -> OperationResult {
                                  moor::Result<moor::desktop::LogTail> tail = moor::desktop::read_job_log(folder, id);
                                  if (!tail) return OperationResult(tail.error());
                                  return OperationResult(outcome::JobLogOpened{id, std::move(*tail)});
                                });
}

Task job_log_refreshed(AppState& state, msg::JobLogRefreshed& m) {
  // Two late answers are dropped here. If the log was closed, the flag is false. If read A was out
  // when a finished backup started read B, the flag is true but the id is B's, so A's answer is
  // ignored and B's is taken.
  if (!state.log_read_pending || m.request_id != state.log_read_request) return {};
  state.log_read_pending = false;
  if (!state.job_log) return {};
  if (m.result.has_value())
    state.job_log->tail = std::move(*m.result);
  else
    set_notice(state, moor::format_text(moor::texts::kCouldNotRefreshLog, {{"error", error_text(m.result.error())}}),
               true);
  return {};
}

Task hide_job(AppState& state, const msg::HideJob& m) {
  return run_labelled_operation(state, moor::texts::kUpdatingTasks,
                                [catalog = state.catalog, id = m.job_id]() -> OperationResult {
                                  moor::Result<void> done = moor::desktop::acknowledge_job(*catalog, id);
                                  if (!done) return OperationResult(done.error());
                                  // The overview is loaded after the job was acknowledged and in
                                  // the same worker, so the answer already reflects the change. If
                                  // this load fails, the job stays hidden and the error handling
                                  // asks for a refresh.
                                  moor::Result<CatalogOverview> overview =
                                      moor::desktop::load_catalog_overview(*catalog);
                                  if (!overview) return OperationResult(overview.error());
                                  outcome::CatalogChanged changed;
                                  changed.overview = std::move(*overview);
                                  return OperationResult(std::move(changed));
                                });
}

Task show_in_explorer(AppState& state, const msg::ShowInExplorer& m) {
  return run_labelled_operation(
      state, moor::texts::kOpeningFolder,
      [catalog = state.catalog, files = state.file_manager, id = m.snapshot_id]() -> OperationResult {
        // Finding the file needs just the path out of the stored snapshot. A snapshot that cannot
        // be decoded returns its error from here, and it ends up in the notice.
        auto path_of = [](std::string_view json) -> moor::Result<std::filesystem::path> {
          return std::filesystem::path(TRY(moor::decode_snapshot(json)).path);
        };
        moor::Result<void> shown = moor::desktop::reveal_archive_file(*catalog, id, path_of, *files);
        if (!shown) return OperationResult(shown.error());
        return OperationResult(outcome::Notice{moor::texts::kFolderOpened.str()});
      });
}

}  // namespace

Task reread_job_log(AppState& state) {
  // One reread at a time: ticks that come while a read is out start nothing. A caller that needs a
  // newer read clears the flag first.
  if (!state.job_log || state.log_read_pending || !state.catalog) return {};
  state.log_read_pending = true;
  // A fresh id for each read lets the answer be told from an older one that is still on its way.
  state.log_read_request = moor::Uuid::random().to_string();
  return background_task(
      [folder = state.catalog->data_folder(), id = state.job_log->job_id,
       request = state.log_read_request]() -> Message {
        return msg::JobLogRefreshed{moor::desktop::read_job_log(folder, id), request};
      },
      [request = state.log_read_request](moor::Error error) -> Message {
        return msg::JobLogRefreshed{std::move(error), request};
      });
}

Task update_tasks(AppState& state, TasksMessage& message) {
  return std::visit(Overloaded{
                        [&](msg::RequestBackup& m) -> Task {
                          // This only records the project to be confirmed. The start itself is a
                          // separate message and checks the permission again, since the state may
                          // change while the question is open.
                          if (!may_start_backup(state, m.project_id)) return {};
                          state.backup_request = m.project_id;
                          return command::ScrollToTop{std::string(kWorkspaceContentId)};
                        },
                        [&](msg::CancelBackupRequest&) -> Task {
                          state.backup_request.reset();
                          return {};
                        },
                        [&](msg::OpenJobLog& m) { return open_job_log(state, m); },
                        [&](msg::CloseJobLog&) -> Task {
                          state.job_log.reset();
                          // A reread may still be out. Clearing the flag drops its answer and lets
                          // a log opened next be reread at once.
                          state.log_read_pending = false;
                          return {};
                        },
                        [&](msg::JobLogRefreshed& m) { return job_log_refreshed(state, m); },
                        [&](msg::HideJob& m) { return hide_job(state, m); },
                        [&](msg::ShowInExplorer& m) { return show_in_explorer(state, m); },
                    },
                    message);
}

}  // namespace quillmoor

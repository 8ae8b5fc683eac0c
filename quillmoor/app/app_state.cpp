/*
 * Builds the application's first state and answers questions about what it permits at the moment.
 * new_app_state returns the state together with the task that opens the catalog; until that
 * operation's label is cleared, the busy rules refuse user actions. The rules only read the state,
 * and the stricter ones build on may_act.
 */
#include "quillmoor/app/app_state.h"

#include "moor-core/texts/app_texts.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-core/texts/job_texts.h"
#include "moor-desktop/backup_management/default_backup_steps.h"
#include "quillmoor/app/operations.h"

namespace quillmoor {

std::pair<std::unique_ptr<AppState>, Task> new_app_state(const BootSettings& settings, TrayFactory create_tray) {
  auto state = std::make_unique<AppState>();
  state->relaunch = settings.relaunch;
  state->update_channel = settings.update_channel;
  state->operation_label = moor::texts::kOpeningCatalog.str();
  state->create_tray = std::move(create_tray);
  state->file_manager = moor::platform::desktop_file_manager();
  // Set before backup_steps is built, since the steps are given these client settings.
  state->s3_client.ca_file = settings.s3_ca_file;
  state->backup_steps = std::make_shared<const moor::desktop::BackupSteps>(moor::desktop::default_backup_steps(
      settings.credential_store ? settings.credential_store : moor::platform::secret_service_store(),
      state->s3_client));
  // The folder is captured by value because the operation runs later, when settings may be gone.
  // Success and failure both arrive as CatalogOpened.
  Task first = background_task(
      [data_dir = settings.data_dir]() -> Message { return msg::CatalogOpened{open_catalog_worker(data_dir)}; },
      [](moor::Error error) -> Message { return msg::CatalogOpened{std::move(error)}; });
  return {std::move(state), std::move(first)};
}

bool may_act(const AppState& state) {
  return state.catalog && state.overview && !state.operation_label && !state.file_dialog_open;
}

bool may_start_backup(const AppState& state, std::string_view project_id) {
  // may_act comes first because it proves that overview holds a value before it is dereferenced.
  return may_act(state) && !state.running_job && find_overview_project(*state.overview, project_id) != nullptr;
}

bool may_change_archives(const AppState& state) {
  return may_act(state) && !state.running_job && state.catalog->recovery_finished();
}

bool something_runs(const AppState& state) {
  return state.running_job.has_value() || state.operation_label.has_value() || state.file_dialog_open;
}

void set_notice(AppState& state, std::string text, bool is_error) {
  state.notice = std::move(text);
  state.notice_is_error = is_error;
}

std::optional<std::string> startup_check_label(const AppState& state) {
  if (!state.startup_check) return std::nullopt;
  auto guard = state.startup_check->lock();
  if (!guard) return std::nullopt;
  // A reference into the shared record, so the guard must stay held until the text is built.
  const std::string& folder = (*guard)->scanning_folder;
  if (folder.empty()) return moor::texts::kCheckingInterruptedJobs.str();
  return moor::format_text(moor::texts::kCheckingArchiveFolder, {folder});
}

}  // namespace quillmoor

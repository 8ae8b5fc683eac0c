#include "moor-core/texts/job_texts.h"
#include "quillmoor/app/update.h"

// The window, the notification-area icon and quitting.
namespace quillmoor {

Task show_window(AppState& state) {
  if (!state.window_id) return {};
  state.hidden_to_tray = false;
  return command::ShowWindow{};
}

Task handle_quit_request(AppState& state) {
  if (!something_runs(state)) return command::Exit{};
  Task task;
  if (state.hidden_to_tray) task = show_window(state);
  if (state.quit_after_job) return task;
  if (state.running_job) {
    state.quit_dialog_shown = true;
    return task.then(command::ScrollToTop{std::string(kWorkspaceContentId)});
  }
  set_notice(state, moor::texts::kWaitForCurrentOperationToFinish.str(), false);
  return task;
}

Task update_window(AppState& state, WindowMessage& message) {
  if (auto* m = std::get_if<msg::WindowOpened>(&message)) {
    state.window_id = m->id;
    if (!state.tray && state.create_tray) state.tray = state.create_tray(state.ui_language);
    return {};
  }
  if (auto* m = std::get_if<msg::WindowResized>(&message)) {
    state.window_width = m->width;
    return {};
  }
  if (auto* m = std::get_if<msg::WindowCloseRequested>(&message)) {
    if (!state.window_id || *state.window_id != m->id) return {};
    if (state.tray && !state.file_dialog_open) {
      state.hidden_to_tray = true;
      return command::HideWindow{};
    }
    return handle_quit_request(state);
  }
  if (std::holds_alternative<msg::ShowWindow>(message)) return show_window(state);
  if (std::holds_alternative<msg::QuitRequested>(message)) return handle_quit_request(state);
  if (std::holds_alternative<msg::ConfirmQuit>(message)) {
    if (!state.quit_dialog_shown) return {};
    state.quit_dialog_shown = false;
    state.quit_after_job = true;
    if (state.running_job && state.running_job->token) state.running_job->token->request_cancel();
    return {};
  }
  if (std::holds_alternative<msg::CancelQuit>(message)) {
    state.quit_dialog_shown = false;
    return {};
  }
  if (std::holds_alternative<msg::TaskbarCreated>(message)) {
    if (!state.tray || state.tray->readd()) return {};
    state.tray.reset();
    return show_window(state);
  }
  if (auto* m = std::get_if<msg::FocusMove>(&message)) return command::MoveFocus{m->backward};
  return {};
}

}  // namespace quillmoor

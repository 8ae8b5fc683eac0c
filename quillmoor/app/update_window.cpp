/*
 * Decides what closing and quitting do. A close request hides the window when there is an icon to
 * bring it back; otherwise it becomes a quit request. Quitting ends the program at once if nothing
 * runs, asks first during a backup, and shows a notice during another operation.
 */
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
  // A hidden window comes back first, so the dialog or the notice can be seen.
  if (state.hidden_to_tray) task = show_window(state);
  // The quit is already confirmed, so the question is not asked again.
  if (state.quit_after_job) return task;
  if (state.running_job) {
    state.quit_dialog_shown = true;
    return task.then(command::ScrollToTop{std::string(kWorkspaceContentId)});
  }
  set_notice(state, moor::texts::kWaitForCurrentOperationToFinish.str(), false);
  return task;
}

Task update_window(AppState& state, WindowMessage& message) {
  return std::visit(Overloaded{
                        [&](msg::WindowOpened& m) -> Task {
                          state.window_id = m.id;
                          // An existing icon is kept when a window opens again.
                          if (!state.tray && state.create_tray) state.tray = state.create_tray(state.ui_language);
                          return {};
                        },
                        [&](msg::WindowResized& m) -> Task {
                          state.window_width = m.width;
                          return {};
                        },
                        [&](msg::WindowCloseRequested& m) -> Task {
                          if (!state.window_id || *state.window_id != m.id) return {};
                          // While a file dialog is open the window does not hide; the close is
                          // treated as a quit request.
                          if (state.tray && !state.file_dialog_open) {
                            state.hidden_to_tray = true;
                            return command::HideWindow{};
                          }
                          return handle_quit_request(state);
                        },
                        [&](msg::ShowWindow&) { return show_window(state); },
                        [&](msg::QuitRequested&) { return handle_quit_request(state); },
                        [&](msg::ConfirmQuit&) -> Task {
                          if (!state.quit_dialog_shown) return {};
                          state.quit_dialog_shown = false;
                          state.quit_after_job = true;
                          // Asks the job to stop but does not exit here: the program ends after
                          // the job has reported its end.
                          if (state.running_job && state.running_job->token)
                            state.running_job->token->request_cancel();
                          return {};
                        },
                        [&](msg::CancelQuit&) -> Task {
                          state.quit_dialog_shown = false;
                          return {};
                        },
                        [&](msg::TaskbarCreated&) -> Task {
                          // Without the icon a hidden window could not be reached, so a failed
                          // re-add drops the icon and shows the window.
                          if (!state.tray || state.tray->readd()) return {};
                          state.tray.reset();
                          return show_window(state);
                        },
                        [&](msg::FocusMove& m) -> Task { return command::MoveFocus{m.backward}; },
                    },
                    message);
}

}  // namespace quillmoor

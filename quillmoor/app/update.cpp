/*
 * Routes each message to the update function of its group and adds the steps due afterwards.
 * update_in_language notes the screen and whether an overview exists, runs update under the
 * state's interface language, then either ends the program or hands its notes to update_follow_up.
 * That compares them with the new state and chains further tasks onto the update's own.
 */
#include "quillmoor/app/update.h"

#include "quillmoor/app/update_archive.h"

namespace quillmoor {

Task update(AppState& state, Message message) {
  return std::visit(Overloaded{
                        [&](NavigationMessage& m) { return update_navigation(state, m); },
                        [&](ResultMessage& m) { return update_results(state, m); },
                        [&](JobMessage& m) { return update_job(state, m); },
                        [&](TasksMessage& m) { return update_tasks(state, m); },
                        [&](WindowMessage& m) { return update_window(state, m); },
                        [&](UpdateMessage& m) { return update_update_check(state, m); },
                        [&](EditorMessage& m) { return update_editor(state, m); },
                        [&](ArchiveMessage& m) { return update_archive(state, m); },
                    },
                    message);
}

Task update_in_language(AppState& state, Message message) {
  const Screen screen_before = state.screen;
  const bool overview_before = state.overview.has_value();
  Task task;
  {
    moor::UiLanguageScope scope(state.ui_language);
    task = update(state, std::move(message));
  }
  // Tested after the update, so the message that ends the last operation can itself end the
  // program; the update's own task is then dropped.
  if (state.quit_after_job && !state.running_job && !state.operation_label && !state.file_dialog_open)
    return command::Exit{};
  return update_follow_up(state, state.ui_language, screen_before, overview_before, std::move(task));
}

Task update_follow_up(AppState& state, moor::UiLanguage language, const Screen& screen_before, bool overview_before,
                      Task task) {
  moor::UiLanguageScope scope(language);
  if (!overview_before && state.overview) task.then(run_update_check(state));
  if (!(state.screen == screen_before)) {
    // Must precede the load, which sets the page_load_pending that this clears.
    reset_archive_page(state);
    task.then(load_archive_page(state));
  }
  return task;
}

}  // namespace quillmoor

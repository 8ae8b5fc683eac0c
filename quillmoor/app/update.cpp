#include "quillmoor/app/update.h"

#include "quillmoor/app/update_archive.h"

namespace quillmoor {

Task update(AppState& state, Message message) {
  // Groups answer an empty task for messages that are not theirs; at most
  // one group owns each message.
  Task task = update_navigation(state, message);
  task.then(update_results(state, message));
  task.then(update_job(state, message));
  task.then(update_window(state, message));
  task.then(update_archive(state, message));
  return task;
}

Task update_in_language(AppState& state, Message message) {
  const Screen screen_before = state.screen;
  const bool overview_before = state.overview.has_value();
  Task task;
  {
    moor::UiLanguageScope scope(state.ui_language);
    task = update(state, std::move(message));
  }
  if (state.quit_after_job && !state.running_job && !state.operation_label && !state.file_dialog_open)
    return command::Exit{};
  return update_follow_up(state, state.ui_language, screen_before, overview_before, std::move(task));
}

Task update_follow_up(AppState& state, moor::UiLanguage language, const Screen& screen_before, bool overview_before,
                      Task task) {
  // The first update check joins here with the update check; until then
  // the first overview owes no task.
  moor::UiLanguageScope scope(language);
  (void)overview_before;
  if (!(state.screen == screen_before)) {
    reset_archive_page(state);
    task.then(load_archive_page(state));
  }
  return task;
}

}  // namespace quillmoor

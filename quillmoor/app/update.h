#pragma once

#include "quillmoor/app/app_state.h"
#include "quillmoor/app/message.h"
#include "quillmoor/app/task.h"

namespace quillmoor {

// The update function the runner calls for every message, on the main
// thread: sets the thread's language from the state around update and its
// follow-up, and answers the task that ends the program once a pending quit
// finds nothing running.
[[nodiscard]] Task update_in_language(AppState& state, Message message);

// Hands the message to its group. Only update_in_language calls it.
[[nodiscard]] Task update(AppState& state, Message message);

// After every update: a changed screen resets the archive page; the first
// overview starts the update check. Answers the update's task with theirs.
[[nodiscard]] Task update_follow_up(AppState& state, moor::UiLanguage language, const Screen& screen_before,
                                    bool overview_before, Task task);

// The groups of update, one file each; update hands each group its own
// messages.
[[nodiscard]] Task update_navigation(AppState& state, NavigationMessage& message);
[[nodiscard]] Task update_results(AppState& state, ResultMessage& message);
[[nodiscard]] Task update_job(AppState& state, JobMessage& message);
[[nodiscard]] Task update_tasks(AppState& state, TasksMessage& message);
[[nodiscard]] Task update_window(AppState& state, WindowMessage& message);
[[nodiscard]] Task update_editor(AppState& state, EditorMessage& message);
[[nodiscard]] Task update_update_check(AppState& state, UpdateMessage& message);

// Starts an update check: only with the overview loaded, no quit pending
// after the job, no check running and the update channel configured; then
// update_status becomes Checking and the check runs beside any other
// operation, without a label. A refused start changes nothing.
[[nodiscard]] Task run_update_check(AppState& state);

// Rereads the open job log beside other work: only with a log open and no
// reread in flight; marks the reread with a fresh request id.
[[nodiscard]] Task reread_job_log(AppState& state);

// Brings the window back: windowed when it was hidden to the notification
// area (clearing hidden_to_tray), not minimised, focused; nothing without a
// window.
[[nodiscard]] Task show_window(AppState& state);
// Ends the program when nothing runs; otherwise shows a hidden window and,
// unless the end is pending, either asks (a backup job runs) or answers
// "Wait for the current operation to finish".
[[nodiscard]] Task handle_quit_request(AppState& state);

}  // namespace quillmoor

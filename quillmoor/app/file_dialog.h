#pragma once

#include <optional>
#include <string>
#include <vector>

#include "quillmoor/app/app_state.h"
#include "quillmoor/app/file_dialog_request.h"
#include "quillmoor/app/native_dialog_spec.h"
#include "quillmoor/app/task.h"

// The native file dialogs: which dialog each request kind opens, the
// starter that opens one, and what a chosen path does.
namespace quillmoor {

// The dialog of the request's kind; filter names in the thread's language.
[[nodiscard]] NativeDialogSpec native_dialog_spec(const FileDialogRequest& request);

// Opens the native dialog: only while may_act holds (and, for the archive
// folder, archive file and restore folder kinds, no backup job runs); sets
// file_dialog_open. No task (nothing changed) when refused. Main thread.
[[nodiscard]] Task open_file_dialog(AppState& state, FileDialogRequest request);

// FileDialogClosed: clears file_dialog_open and, with a path, applies it by
// the request's kind. Kinds whose actions belong to other screens answer no
// task from here until those screens take them.
[[nodiscard]] Task apply_chosen_path(AppState& state, const FileDialogRequest& request, const std::string& path);

}  // namespace quillmoor

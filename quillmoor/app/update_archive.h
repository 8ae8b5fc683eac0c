#pragma once

#include <optional>
#include <string>

#include "quillmoor/app/app_state.h"
#include "quillmoor/app/message.h"
#include "quillmoor/app/task.h"

// The archive, schedule, retention and settings actions of the update
// function. Main thread; each answers no task when its action cannot run now
// (the control was drawn disabled) and changes nothing then.
namespace quillmoor {

// The messages of the project page's archives and tabs and of the archive
// dialogs; no task for other messages.
[[nodiscard]] Task update_archive(AppState& state, ArchiveMessage& message);

// What a (UTF-8) path chosen for the archive folder, an archive file or a
// restore folder starts; no task for the other kinds.
[[nodiscard]] Task apply_archive_path(AppState& state, const FileDialogRequest& request, const std::string& path);
// Starts "Changing archive folder" to the folder (none: the default).
[[nodiscard]] Task start_archive_folder_change(AppState& state, const std::optional<std::string>& folder);
// On a project page: loads the page of archives at archive_cursor without a
// label, marking it pending under a new request id.
[[nodiscard]] Task load_archive_page(AppState& state);
// Forgets the shown page and its cursor (a screen change).
void reset_archive_page(AppState& state);
// The form of the Schedule or Backup management tab, made from the
// overview when that tab is selected; other tabs have none. Called after
// close_project_editor, which drops the forms of the tab before.
void select_project_tab_forms(AppState& state, ProjectTab tab);
// Empties the dialogs of the archives (a screen change).
void close_archive_dialogs(AppState& state);
// The outcomes of the archive operations: a pin reloads the page, a
// deletion leaves a deleted project's page, a read header opens the archive
// dialog (or verifies at once), a finished verify or restore shows its report.
[[nodiscard]] Task apply_archive_outcome(AppState& state, outcome::ArchivePinned& pinned);
[[nodiscard]] Task apply_archive_outcome(AppState& state, outcome::Deleted& deleted);
[[nodiscard]] Task apply_archive_outcome(AppState& state, outcome::ArchiveHeaderRead& read);
[[nodiscard]] Task apply_archive_outcome(AppState& state, outcome::ArchiveJobFinished& finished);

}  // namespace quillmoor

#pragma once

#include <string>

#include "moor-core/records/profile.h"
#include "quillmoor/app/app_state.h"
#include "quillmoor/app/element.h"

// The project list, the project page and the dialogs of the archives. Pure
// functions of the state; every text in the calling thread's language. Main
// thread.
namespace quillmoor {

// The Projects screen: a table, or one card per project when narrow.
[[nodiscard]] Element view_project_list(const AppState& state, bool narrow);
// The project's latest archive in the overview: its time and summary, or
// "No backups yet".
[[nodiscard]] Element view_latest_backup_cell(const AppState& state, const std::string& project_id);
// One project's page: the tab row and the selected tab's content.
[[nodiscard]] Element view_project_page(const AppState& state, const std::string& project_id);
// A small label on a coloured box (`look`), in JetBrains Mono 11.
[[nodiscard]] Element view_badge(std::string label, Look look, Tone tone);

// The dialogs that take the place of the workspace's body.
[[nodiscard]] Element view_delete_confirmation(const AppState& state);
[[nodiscard]] Element view_archive_dialog(const AppState& state);
[[nodiscard]] Element view_archive_report(const AppState& state);

// Ready for a control that changes archives: may_act and no backup job.
[[nodiscard]] bool ready_without_job(const AppState& state);

}  // namespace quillmoor

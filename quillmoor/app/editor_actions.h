#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "quillmoor/app/app_state.h"
#include "quillmoor/app/editor_operations.h"
#include "quillmoor/app/task.h"

// The project editor's action handlers: each reads and changes the state
// and returns no task or the task of one background operation. A refused
// action changes nothing; a failed conversion is an error notice. Main
// thread, inside update.
namespace quillmoor {

// "Add project": a new editor on the project list, its name input focused.
[[nodiscard]] Task open_new_project_editor(AppState& state);
// Starts the check whether project passwords can be saved at all, so that a
// missing credential store is told when the editor opens, not after the
// whole form was typed. Its answer becomes a notice only when there is a
// problem; it is not a labelled operation and blocks nothing.
[[nodiscard]] Task check_credential_store(const AppState& state);
// The Options tab of the shown project: its editor, built from a copy of
// the project in the overview (nothing when the project is gone).
void open_saved_project_editor(AppState& state);
// Ends the browsing session, drops the listing, cancels a running preview
// and drops the editor and the forms of the project page's Schedule and
// Backup management tabs.
void close_project_editor(AppState& state);
// Ends the browsing session (on quillmoor-folder-close) and drops the listing.
void end_remote_browsing(AppState& state);
// Ends a remote browsing session on a detached thread named
// `quillmoor-folder-close`; nothing without a catalog. When the thread
// cannot start, the session stays open. Any thread; returns at once.
void close_remote_browser_async(std::shared_ptr<moor::desktop::DesktopCatalog> catalog, moor::Uuid session_id);
// An edit of a text field (the EditorText message, and a file chosen for
// one of the editor's file fields): refused unless may_act holds; the server,
// port, user, password, key file and certificate fields first end remote
// browsing; applied while the editor is open.
void apply_editor_text(AppState& state, Field field, std::string&& text);
// "Save project" (save) or "Test connection".
[[nodiscard]] Task submit_project(AppState& state, bool save);
[[nodiscard]] Task start_crawl_preview(AppState& state);
[[nodiscard]] Task fetch_host_fingerprint(AppState& state, SshTarget target);
[[nodiscard]] Task browse_remote_folder(AppState& state, const std::optional<std::string>& folder);

}  // namespace quillmoor

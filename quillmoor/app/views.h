#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "moor-core/base/ui_language.h"
#include "moor-core/records/event.h"
#include "quillmoor/app/app_state.h"
#include "quillmoor/app/element.h"

// The views: pure functions of the state that build the element tree. Every
// text is chosen by the calling thread's interface language when built.
// Main thread.
namespace quillmoor {

// The whole window.
[[nodiscard]] Element view_app(const AppState& state);
// The sidebar, or the top bar when compact.
[[nodiscard]] Element view_sidebar(const AppState& state, bool compact);
// The workspace right of the sidebar: header, notice and status lines, body.
[[nodiscard]] Element view_workspace(const AppState& state);
[[nodiscard]] Element view_settings(const AppState& state);
[[nodiscard]] Element view_version_history(moor::UiLanguage language);
[[nodiscard]] Element view_nav_entry(std::string label, Screen target, const AppState& state);
[[nodiscard]] Element view_empty_state(std::string title, std::string body);
[[nodiscard]] Element view_stop_button(const AppState& state);
[[nodiscard]] Element view_quit_dialog(const AppState& state);
// "Create backup" of a project: sends RequestBackup while ready, no job
// runs, the project is not a local folder and its SSH host keys are
// confirmed; disabled otherwise. Id "create-backup-<project id>".
[[nodiscard]] Element view_create_backup_button(const AppState& state, const moor::Profile& project);
// The project's name as a link to its page, enabled while ready.
[[nodiscard]] Element project_link(const AppState& state, const moor::Profile& project);
// The line under a project's name: its domain, else by connection kind the
// start URL, the folder, the database host or the server.
[[nodiscard]] std::string project_address(const moor::Profile& project);

// Button colours of action_button.
enum class ButtonColours : std::uint8_t { Secondary, Primary, Danger };
// A compact button: the label in Inter Bold 12; without a message disabled.
[[nodiscard]] Element action_button(std::string label, std::optional<Message> on_press,
                                    ButtonColours colours = ButtonColours::Secondary);
// The content in a white card with padding 15; the border `line` unless given.
[[nodiscard]] Element card(Element content, Look look = Look::Card);

// The Tasks screen: the running job's card (or "Preparing job…"), then a
// card per job of the overview; the empty-state panel without any.
[[nodiscard]] Element view_task_list(const AppState& state);
// One job card; `progress` and `running` for the running job's card.
[[nodiscard]] Element view_job_card(const AppState& state, const moor::Job& job,
                                    const std::optional<moor::desktop::JobProgress>& progress, bool running);
// The job log screen, while state.job_log is present.
[[nodiscard]] Element view_job_log(const AppState& state);
// The backup confirmation, while state.backup_request is present.
[[nodiscard]] Element view_backup_confirmation(const AppState& state);
// One line describing a job event, stored texts localised.
[[nodiscard]] std::string event_summary_text(const moor::Event& event);
// The window's date-time: "%Y-%m-%d %H:%M" in English, "%d.%m.%Y, %H:%M"
// in Russian, local time; "—" outside 0 to 185480451503999 seconds.
[[nodiscard]] std::string format_timestamp(std::int64_t unix_seconds);
// A duration: "{} s", "{} min {} s" below an hour, "{} h {} min" above.
[[nodiscard]] std::string format_duration(std::uint64_t seconds);
// The status word of a stored event: a localized word for the statuses that
// have one, else the stored text as it is.
[[nodiscard]] std::string status_word(const moor::StoredKind<moor::EventStatus>& status);

// A byte count in steps of 1024 with one decimal: "512 B", "1.5 KiB", ...
[[nodiscard]] std::string format_bytes(std::uint64_t bytes);

}  // namespace quillmoor

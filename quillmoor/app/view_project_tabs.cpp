/*
 * Builds the Schedule, Backup management and Options tabs as element trees from an AppState that
 * is only read. Edits leave as msg values, and the text shown comes from the page's form objects,
 * so a tab is redrawn by calling its function again after the state changes. Each function first
 * asks whether the user may act and hands an empty callback or optional message to the controls it
 * gates when the answer is no. The schedule and policy functions dereference their form at once,
 * so the caller must have filled it before choosing that tab.
 */
#include <fmt/format.h>

#include <chrono>

#include "moor-core/base/ui_language.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-core/texts/job_texts.h"
#include "moor-core/texts/project_texts.h"
#include "quillmoor/app/view_editor.h"
#include "quillmoor/app/views.h"
#include "quillmoor/app/views_project.h"

// The Options, Schedule and Backup management tabs of the project page.
namespace quillmoor {

Element view_schedule_tab(const AppState& state, const std::string& project_id);
Element view_policy_tab(const AppState& state);
Element view_options_tab(const AppState& state, const moor::Profile& project);

namespace {

// The saved schedule's next run as stored (no time-zone conversion).
std::string next_run_text(const moor::desktop::BackupSchedule& schedule) {
  // The cast drops seconds, and the whole minutes then split by / 60 and % 60: a run at 03:30 is
  // 210 minutes, which gives 3 and 30.
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(schedule.run_at.since_midnight()).count();
  const moor::desktop::LocalDate& d = schedule.next_date;
  if (moor::current_ui_language() == moor::kUiEnglish)
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", d.year(), d.month(), d.day(), minutes / 60, minutes % 60);
  // Every language other than English gets this day-first form, for example 20.12.2026, 03:00
  // where English shows 2026-12-20 03:00.
  return fmt::format("{:02}.{:02}.{:04}, {:02}:{:02}", d.day(), d.month(), d.year(), minutes / 60, minutes % 60);
}

// The id goes on the input and not on the column around it, so a lookup by id reaches the element
// that holds the typed value. An empty on_input is passed through as it is.
Element labelled_input(const moor::TextPair& label, std::string id, std::string placeholder, std::string value,
                       std::function<Message(std::string)> on_input) {
  return column({text(label.str()).with_size(12).with_tone(Tone::Muted),
                 text_input(std::move(placeholder), std::move(value), std::move(on_input))
                     .with_id(std::move(id))
                     .with_size(14)
                     .with_padding(9)})
      .with_spacing(5);
}

}  // namespace

// Needs schedule_form to be set. The form supplies the checkbox and fields, while the next-run
// line comes from the saved schedule in the overview.
Element view_schedule_tab(const AppState& state, const std::string& project_id) {
  const ScheduleForm& form = *state.project_page.schedule_form;
  const bool ready = may_act(state);
  std::vector<Element> items;
  std::function<Message(bool)> on_toggle;
  if (ready) on_toggle = [](bool on) -> Message { return msg::ScheduleEnabledToggled{on}; };
  items.push_back(checkbox(moor::texts::kBackUpOnSchedule.str(), form.enabled, std::move(on_toggle))
                      .with_id("schedule-enabled")
                      .with_spacing(8));
  // With the box unticked the two fields are left out of the tree altogether; their text stays in
  // the form and returns when the box is ticked again.
  if (form.enabled) {
    std::function<Message(std::string)> on_days, on_time;
    if (ready) {
      on_days = [](std::string t) -> Message { return msg::ScheduleIntervalChanged{std::move(t)}; };
      on_time = [](std::string t) -> Message { return msg::ScheduleTimeChanged{std::move(t)}; };
    }
    items.push_back(
        row({labelled_input(moor::texts::kIntervalInDays, "schedule-days", "1", form.every_days, std::move(on_days))
                 .fill_width(),
             labelled_input(moor::texts::kLocalStartTimeHhMm, "schedule-time", "03:00", form.run_at,
                            std::move(on_time))
                 .fill_width()})
            .with_id("schedule-fields")
            .with_spacing(10)
            .fixed_width(480));
  }
  // Reads the stored schedule and not the form, so unsaved edits or an unticked box do not alter
  // this line. A project without a saved schedule simply has no such line.
  if (state.overview)
    if (auto saved = state.overview->schedules.find(project_id); saved != state.overview->schedules.end())
      items.push_back(text(moor::format_text(moor::texts::kNextScheduledBackup, {next_run_text(saved->second)}))
                          .with_id("next-run")
                          .with_size(13)
                          .with_tone(Tone::Muted));
  // Stays outside the enabled check above, so switching the schedule off can be saved as well.
  std::optional<Message> save;
  if (ready) save = msg::SaveSchedule{};
  items.push_back(action_button(moor::texts::kSaveSchedule.str(), std::move(save), ButtonColours::Primary)
                      .with_id("save-schedule"));
  return card(column(std::move(items)).with_spacing(12)).with_id("schedule-tab");
}

// Needs policy_form to be set. One flag gates both inputs and the save button, so they become
// usable or unusable together; it comes from ready_without_job, not from the may_act test that the
// other two tabs use.
Element view_policy_tab(const AppState& state) {
  const RetentionForm& form = *state.project_page.policy_form;
  const bool free = ready_without_job(state);
  std::function<Message(std::string)> on_input;
  std::function<Message(bool)> on_toggle;
  std::optional<Message> save;
  if (free) {
    on_input = [](std::string t) -> Message { return msg::KeepLatestChanged{std::move(t)}; };
    on_toggle = [](bool on) -> Message { return msg::IncrementalToggled{on}; };
    save = msg::SavePolicy{};
  }
  // The first text_input argument is the placeholder, so an empty keep_latest shows the
  // "unlimited" wording in the field.
  return card(column({text(moor::texts::kKeepRecentBackups.str()).with_size(13),
                      text_input(moor::texts::kUnlimited.str(), form.keep_latest, std::move(on_input))
                          .with_id("keep-latest")
                          .with_size(14)
                          .with_padding(9)
                          .fixed_width(260),
                      text(moor::texts::kCleanupAfterSuccessfulBackupPreservesPinnedSnapshotsAnd.str())
                          .with_size(13)
                          .with_tone(Tone::Muted)
                          .wrapped(),
                      checkbox(moor::texts::kIncrementalBackups.str(), form.incremental, std::move(on_toggle))
                          .with_id("incremental"),
                      action_button(moor::texts::kSavePolicy.str(), std::move(save), ButtonColours::Primary)
                          .with_id("save-policy")})
                  .with_spacing(10))
      .with_id("policy-tab");
}

Element view_options_tab(const AppState& state, const moor::Profile& project) {
  // The project editor's form stands above this button while the editor is
  // open on the tab.
  std::vector<Element> items;
  if (state.editing.editor) items.push_back(view_project_editor(state));
  std::optional<Message> request;
  // The target carries its kind beside the id because the same message type also serves archives,
  // and an id alone would not tell the two apart.
  if (may_act(state)) request = msg::RequestDelete{DeleteTarget{DeleteTarget::Kind::Project, project.id}};
  items.push_back(action_button(moor::texts::kDeleteProjectEllipsis.str(), std::move(request), ButtonColours::Danger)
                      .with_id("delete-project"));
  return column(std::move(items)).with_id("options-tab").with_spacing(12);
}

}  // namespace quillmoor

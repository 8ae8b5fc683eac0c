/*
 * Derives from the application state which timers should run, and turns a timer's firing into a
 * message. For scheduled backups it picks the one project to start next and starts its job,
 * handing over the schedule it saw as a claim. The lookups read the loaded overview and find
 * nothing when there is none.
 */
#include "quillmoor/app/subscription.h"

#include "moor-desktop/backup_management/backup_secrets.h"
#include "quillmoor/app/backup_job_operation.h"
#include "quillmoor/app/product.h"
#include "quillmoor/app/update_service.h"

namespace quillmoor {

using namespace std::chrono_literals;

Subscription subscription(const AppState& state) {
  Subscription s;
  // The fast tick is asked for only during a start-up check or a job, so an idle window is not
  // woken four times a second.
  if (state.startup_check || state.running_job) s.timers.push_back({TimerKind::Tick, 250ms});
  if (state.overview && !state.overview->schedules.empty()) s.timers.push_back({TimerKind::ScheduleTick, 5s});
  if (state.overview && update_channel_configured(state.update_channel))
    s.timers.push_back({TimerKind::DailyUpdateCheck, 86'400s});
  return s;
}

std::optional<Message> timer_message(TimerKind kind) {
  switch (kind) {
    case TimerKind::Tick: return msg::Tick{};
    case TimerKind::DailyUpdateCheck: return msg::CheckForUpdates{};
    case TimerKind::ScheduleTick: {
      moor::Result<moor::desktop::LocalDateTime> now = moor::desktop::current_local_date_time();
      if (!now) return std::nullopt;
      return msg::ScheduleTick{*now};
    }
  }
  // Reached only for a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new kind lacks a case.
  return std::nullopt;
}

bool host_keys_confirmed(const moor::Profile& project) {
  return moor::desktop::require_confirmed_fingerprints(project).has_value();
}

std::optional<std::string> due_schedule_candidate(const AppState& state, const moor::desktop::LocalDateTime& now) {
  if (!state.catalog || state.operation_label || state.file_dialog_open || !state.overview || state.running_job ||
      state.startup_check || state.refresh_pending || state.quit_dialog_shown || state.quit_after_job)
    return std::nullopt;
  const CatalogOverview& overview = *state.overview;
  const moor::Profile* best = nullptr;
  moor::desktop::LocalDateTime best_due;
  for (const moor::desktop::OverviewProject& listed : overview.projects) {
    const moor::Profile& project = listed.profile;
    auto found = overview.schedules.find(project.id);
    if (found == overview.schedules.end()) continue;
    // A project is due from this exact moment on and stays due while the listed date is unchanged,
    // so a start that was blocked earlier is picked up by a later tick.
    const moor::desktop::LocalDateTime due{found->second.next_date, found->second.run_at};
    if (now < due || !host_keys_confirmed(project)) continue;
    // With due times 03:00, 02:00 and 02:00, the second replaces the first, and the strict
    // comparison keeps the third from replacing the second.
    if (best == nullptr || due < best_due) {
      best = &project;
      best_due = due;
    }
  }
  if (best == nullptr) return std::nullopt;
  return best->id;
}

Task run_due_schedules(AppState& state, const moor::desktop::LocalDateTime& now) {
  std::optional<std::string> due = due_schedule_candidate(state, now);
  if (!due) return {};
  // Reads the id that the last line moves away, so this lookup has to come first.
  std::optional<moor::desktop::BackupSchedule> listed = project_schedule(state, *due);
  if (!listed) return {};
  return start_backup_job_operation(state, std::move(*due), moor::desktop::ScheduleClaim{std::move(*listed), now});
}

std::optional<moor::desktop::BackupSchedule> project_schedule(const AppState& state, std::string_view project_id) {
  if (!state.overview) return std::nullopt;
  auto found = state.overview->schedules.find(std::string(project_id));
  if (found == state.overview->schedules.end()) return std::nullopt;
  return found->second;
}

// The pointer refers into the overview's archive list and must not be kept across a change of that
// list or of the overview.
const moor::Snapshot* find_snapshot(const AppState& state, std::string_view snapshot_id) {
  if (!state.overview) return nullptr;
  for (const moor::Snapshot& archive : state.overview->archives)
    if (archive.id == snapshot_id) return &archive;
  return nullptr;
}

}  // namespace quillmoor

#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "moor-core/records/profile.h"
#include "moor-desktop/backup_schedule/local_time.h"
#include "quillmoor/app/app_state.h"
#include "quillmoor/app/message.h"
#include "quillmoor/app/task.h"

namespace quillmoor {

// The timers the window listens to, by what they send.
enum class TimerKind : std::uint8_t {
  Tick,             // every 250 ms: Tick
  ScheduleTick,     // every 5 s: ScheduleTick with the local date-time
  DailyUpdateCheck  // every 86,400 s: CheckForUpdates
};

struct TimerSource {
  TimerKind kind;
  std::chrono::milliseconds every;
  friend bool operator==(const TimerSource&, const TimerSource&) = default;
};

// The event sources the state asks for. Window events (opened, resized,
// close requested), the Tab key and the notification-area icon's events are
// always listened to; the timers follow the state. The runner starts what
// is new and stops what is gone after every update.
struct Subscription {
  std::vector<TimerSource> timers;
};

// Main thread; reads the state only.
[[nodiscard]] Subscription subscription(const AppState& state);

// The message a timer of this kind delivers; ScheduleTick reads the local
// date-time when delivered (a clock that cannot be read yields no message).
[[nodiscard]] std::optional<Message> timer_message(TimerKind kind);

// The project whose schedule should start now: nothing unless the window is
// idle (catalog and overview present, no operation, dialog, job, start-up
// check, owed refresh, quit dialog or pending quit); otherwise, of the
// projects due at `now` (in list order) whose SSH host keys are confirmed,
// the one with the earliest due moment, the first listed on a tie.
[[nodiscard]] std::optional<std::string> due_schedule_candidate(const AppState& state,
                                                                const moor::desktop::LocalDateTime& now);

// The backup of the due project (due_schedule_candidate) with a claim made
// of its listed schedule and `now`; no task without one. Main thread.
[[nodiscard]] Task run_due_schedules(AppState& state, const moor::desktop::LocalDateTime& now);

// The project's entry in the loaded overview's schedules; none without an
// overview or an entry.
[[nodiscard]] std::optional<moor::desktop::BackupSchedule> project_schedule(const AppState& state,
                                                                            std::string_view project_id);
// The first of the overview's archives with this id; nullptr when none.
[[nodiscard]] const moor::Snapshot* find_snapshot(const AppState& state, std::string_view snapshot_id);

// The service's fingerprint rule: an SFTP connection, and a database reached
// over SSH with its own SSH settings, must carry a confirmed "SHA256:" host
// key.
[[nodiscard]] bool host_keys_confirmed(const moor::Profile& project);

}  // namespace quillmoor

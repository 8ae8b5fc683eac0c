#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/records/job.h"
#include "moor-desktop/backup_schedule/local_time.h"
#include "moor-desktop/catalog/sqlite_connection.h"

namespace moor::desktop {

class DesktopCatalog;

// One row of `backup_schedules`: a project's backup every `every_days` days
// at the local time of day `run_at`, next on `next_date`. Stored as the texts
// "HH:MM:SS[.fff|.ffffff|.fffffffff]" and "YYYY-MM-DD".
struct BackupSchedule {
  std::string profile_id;
  std::uint16_t every_days = 1;  // 1 to 65535
  TimeOfDay run_at;
  LocalDate next_date;

  bool operator==(const BackupSchedule&) const = default;
};

// What the schedule form saves for a project.
struct ScheduleSetting {
  TimeOfDay run_at;
  std::uint16_t every_days = 1;  // 0 is refused by the table
};

// Whether the schedule is due at the local date-time `now`: (now's date,
// now's time of day) is not earlier than (next_date, run_at).
[[nodiscard]] bool schedule_is_due(const BackupSchedule& schedule, const LocalDateTime& now);

// The first run date of a schedule saved at `now`: today when run_at is not
// earlier than now's time of day, else tomorrow. Failure: "The next run date
// is out of range" when tomorrow is past the last date.
[[nodiscard]] Result<LocalDate> first_run_date(TimeOfDay run_at, const LocalDateTime& now);

// The schedules of the projects that have a profile row, by project id.
// Caller holds the catalog connection. Failure: the Database error; a column
// that does not decode (every_days 0 or out of range, a malformed run_at or
// next_date) fails the whole list.
[[nodiscard]] Result<std::map<std::string, BackupSchedule>> list_schedules(sql::Connection& db);

// Saves (or with nothing, deletes) a project's schedule, locking the
// catalog's connection itself. A schedule whose every_days and run_at are
// unchanged keeps its stored next_date; changing either restarts next_date
// from first_run_date at the thread's wall clock (wall_now()) in local time.
// Failures, in the thread's language: the poisoned-lock text; "Project not
// found" without a profile row; "The next run date is out of range"; the
// Database error. Nothing is written on failure. Any thread; blocks on the
// catalog.
[[nodiscard]] Result<void> save_schedule(DesktopCatalog& catalog, std::string_view profile_id,
                                         const std::optional<ScheduleSetting>& schedule);

// Claims one due run of a schedule as last listed, locking the catalog's
// connection itself. Not due at `now`: nothing, and the catalog is not
// touched. Otherwise, in one transaction, moves next_date to now's date plus
// every_days (a run missed for several periods is followed by one run) only
// while the row still holds the listed every_days, run_at and next_date, and
// saves a new "running" backup job of the project (no archive folder yet);
// returns that job. A row changed since it was listed (edited, deleted, or
// claimed by a racing caller) gives nothing and no job: of two claims of one
// listed schedule exactly one wins. Failures, in the thread's language:
// "The next run date is out of range"; the poisoned-lock text; the Database
// error or the job's encoding error (rolled back: the schedule keeps its old
// next_date and no job exists). Any thread.
[[nodiscard]] Result<std::optional<Job>> claim_due_schedule(DesktopCatalog& catalog, std::string_view profile_id,
                                                            const BackupSchedule& listed, const LocalDateTime& now);

}  // namespace moor::desktop

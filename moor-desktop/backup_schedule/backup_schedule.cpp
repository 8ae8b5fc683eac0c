/*
 * Stores when each project is backed up next and turns a due schedule into a running job. Saving
 * computes the first date from the local clock. A caller then lists the schedules, tests them
 * against the current time and claims a due one with the values it listed. The claim works as a
 * compare-and-set on the row, so no lock has to be held between listing and claiming.
 */
#include "moor-desktop/backup_schedule/backup_schedule.h"

#include <tuple>

#include "moor-core/texts/job_texts.h"
#include "moor-core/texts/project_texts.h"
#include "moor-desktop/catalog/desktop_catalog.h"
#include "moor-desktop/catalog/job_rows.h"

namespace moor::desktop {
namespace {

constexpr std::string_view kListSchedules =
    "SELECT s.profile_id, s.every_days, s.run_at, s.next_date\n"
    "FROM backup_schedules s JOIN profiles p ON p.id=s.profile_id";

// The WHERE turns the conflict update into a no-op when interval and time are unchanged, which is
// what preserves next_date. Without it, saving the form again would push an overdue run to a later
// day.
constexpr std::string_view kUpsertSchedule =
    "INSERT INTO backup_schedules(profile_id, every_days, run_at, next_date) VALUES(?1,?2,?3,?4)\n"
    "ON CONFLICT(profile_id) DO UPDATE SET every_days=excluded.every_days,\n"
    "run_at=excluded.run_at, next_date=excluded.next_date\n"
    "WHERE every_days<>excluded.every_days OR run_at<>excluded.run_at";

// The row is matched on all the listed values, so any edit or earlier claim makes this update zero
// rows.
constexpr std::string_view kClaimSchedule =
    "UPDATE backup_schedules SET next_date=?1\n"
    "WHERE profile_id=?2 AND every_days=?3 AND run_at=?4 AND next_date=?5";

Result<BackupSchedule> schedule_from_row(const sql::Row& row) {
  auto [profile_id, every_days, run_at, next_date] =
      TRY((row.as<std::tuple<std::string, std::uint16_t, std::string, std::string>>()));
  // The 16-bit decoding stops negative and too large values but lets 0 through, and a claim with 0
  // days would leave the schedule due again at once.
  if (every_days == 0) return sql::conversion_error("every_days of a schedule is 0");
  Result<TimeOfDay> time = TimeOfDay::parse(run_at);
  if (!time) return sql::conversion_error(time.error().text());
  Result<LocalDate> date = LocalDate::parse(next_date);
  if (!date) return sql::conversion_error(date.error().text());
  return BackupSchedule{std::move(profile_id), every_days, *time, *date};
}

}  // namespace

bool schedule_is_due(const BackupSchedule& schedule, const LocalDateTime& now) {
  return now >= LocalDateTime{schedule.next_date, schedule.run_at};
}

Result<LocalDate> first_run_date(TimeOfDay run_at, const LocalDateTime& now) {
  // Equality counts as still ahead: 03:00 saved at exactly 03:00:00 runs today, a nanosecond later
  // it runs tomorrow.
  if (run_at >= now.time) return now.date;
  std::optional<LocalDate> tomorrow = now.date.plus_days(1);
  if (!tomorrow) return Error(texts::kNextRunDateIsOutOfRange);
  return *tomorrow;
}

Result<std::map<std::string, BackupSchedule>> list_schedules(sql::Connection& db) {
  std::map<std::string, BackupSchedule> schedules;
  auto on_row = [&](const sql::Row& row) -> Result<void> {
    BackupSchedule schedule = TRY(schedule_from_row(row));
    // The id is copied out because the schedule it belongs to is moved in the same call.
    std::string id = schedule.profile_id;
    schedules.insert_or_assign(std::move(id), std::move(schedule));
    return ok();
  };
  TRY(db.for_each_row(kListSchedules, on_row));
  return schedules;
}

Result<void> save_schedule(DesktopCatalog& catalog, std::string_view profile_id,
                           const std::optional<ScheduleSetting>& schedule) {
  return catalog.with_connection([&](sql::Connection& db) -> Result<void> {
    const LocalDateTime now = TRY(current_local_date_time());
    // Done ahead of the delete branch too, so removing the schedule of an unknown project is an
    // error, not a silent success.
    if (!TRY(db.query_one<bool>("SELECT EXISTS(SELECT 1 FROM profiles WHERE id=?1)", profile_id))) {
      return Error(texts::kProjectNotFound);
    }
    if (!schedule) {
      TRY(db.execute("DELETE FROM backup_schedules WHERE profile_id=?1", profile_id));
      return ok();
    }
    const LocalDate first = TRY(first_run_date(schedule->run_at, now));
    TRY(db.execute(kUpsertSchedule, profile_id, schedule->every_days, schedule->run_at.to_string(),
                   first.to_string()));
    return ok();
  });
}

Result<std::optional<Job>> claim_due_schedule(DesktopCatalog& catalog, std::string_view profile_id,
                                              const BackupSchedule& listed, const LocalDateTime& now) {
  using Claimed = std::optional<Job>;
  if (!schedule_is_due(listed, now)) return Claimed();
  // Counted from today, not from the missed date, and before the transaction opens, so a date out
  // of range leaves the catalog untouched.
  const std::optional<LocalDate> next = now.date.plus_days(listed.every_days);
  if (!next) return Error(texts::kNextRunDateIsOutOfRange);
  return catalog.with_connection([&](sql::Connection& db) -> Result<Claimed> {
    sql::Transaction tx = TRY(db.begin());  // rolled back on every way out but the commit
    const std::int64_t changed = TRY(db.execute(kClaimSchedule, next->to_string(), profile_id, listed.every_days,
                                                listed.run_at.to_string(), listed.next_date.to_string()));
    if (changed == 0) return Claimed();
    // Created only after the claim has won, and committed together with the new date: neither can
    // exist without the other.
    Job job = new_job(JobKind::Backup, std::string(profile_id), std::nullopt, std::nullopt);
    TRY(save_job(db, job));
    TRY(tx.commit());
    return Claimed(std::move(job));
  });
}

}  // namespace moor::desktop

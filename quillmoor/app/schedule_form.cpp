/*
 * Converts between a backup schedule and the text fields of its form. Both directions use the same
 * "HH:MM" text, so a schedule put into the form can be read back, apart from its seconds. Reading
 * checks the days before the time and reports only the first problem.
 */
#include "quillmoor/app/schedule_form.h"

#include <fmt/format.h>

#include <chrono>

#include "moor-core/texts/job_texts.h"
#include "moor-core/web/white_space.h"
#include "quillmoor/app/editor_fields.h"

namespace quillmoor {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

ScheduleForm schedule_form_from_schedule(const std::optional<moor::desktop::BackupSchedule>& schedule) {
  if (!schedule) return ScheduleForm{false, "1", "03:00"};
  // The cast truncates: 04:05:59 gives 245 minutes, printed as 04:05 from 245 / 60 and 245 % 60.
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(schedule->run_at.since_midnight()).count();
  return ScheduleForm{true, std::to_string(schedule->every_days),
                      fmt::format("{:02}:{:02}", minutes / 60, minutes % 60)};
}

moor::Result<std::optional<moor::desktop::ScheduleSetting>> parse_schedule_form(const ScheduleForm& form) {
  using Parsed = moor::Result<std::optional<moor::desktop::ScheduleSetting>>;
  if (!form.enabled) return Parsed(std::nullopt);
  std::optional<std::uint64_t> days = parse_unsigned_text(form.every_days, 65535);
  if (!days || *days == 0) return Parsed(moor::Error(moor::texts::kEnterWholeNumberOfDaysFrom1To.str()));
  std::string_view time = moor::web::trim_space(form.run_at);
  std::optional<moor::desktop::TimeOfDay> run_at;
  // The length test comes first because it guards the indexes after it. Only the shape is checked
  // here; 24:00 passes, and from_hms then leaves run_at empty.
  if (time.size() == 5 && is_digit(time[0]) && is_digit(time[1]) && time[2] == ':' && is_digit(time[3]) &&
      is_digit(time[4])) {
    const unsigned hours = static_cast<unsigned>((time[0] - '0') * 10 + (time[1] - '0'));
    const unsigned minutes = static_cast<unsigned>((time[3] - '0') * 10 + (time[4] - '0'));
    run_at = moor::desktop::TimeOfDay::from_hms(hours, minutes, 0);
  }
  if (!run_at) return Parsed(moor::Error(moor::texts::kEnterTimeInHhMmFormatForExample.str()));
  // The narrowing loses nothing, since days was limited to 65535 above.
  return Parsed(moor::desktop::ScheduleSetting{*run_at, static_cast<std::uint16_t>(*days)});
}

}  // namespace quillmoor

#include "quillmoor/app/schedule_form.h"

#include <chrono>
#include <string>

#include <fmt/format.h>

#include "moor-core/texts/job_texts.h"
#include "moor-core/web/scope/white_space.h"
#include "quillmoor/app/editor_fields.h"

namespace quillmoor {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<moor::desktop::TimeOfDay> parse_hh_mm(std::string_view text) {
  if (text.size() != 5 || text[2] != ':') return std::nullopt;
  for (std::size_t i : {0U, 1U, 3U, 4U}) {
    if (!is_digit(text[i])) return std::nullopt;
  }
  const unsigned hours = static_cast<unsigned>((text[0] - '0') * 10 + (text[1] - '0'));
  const unsigned minutes = static_cast<unsigned>((text[3] - '0') * 10 + (text[4] - '0'));
  return moor::desktop::TimeOfDay::from_hms(hours, minutes, 0);
}

}  // namespace

ScheduleForm schedule_form_from_schedule(const std::optional<moor::desktop::ScheduleSetting>& schedule) {
  if (!schedule) return ScheduleForm{false, "1", "03:00"};
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(schedule->run_at.since_midnight()).count();
  return ScheduleForm{true, std::to_string(schedule->every_days),
                      fmt::format("{:02}:{:02}", minutes / 60, minutes % 60)};
}

moor::Result<std::optional<moor::desktop::ScheduleSetting>> parse_schedule_form(const ScheduleForm& form) {
  if (!form.enabled) return std::optional<moor::desktop::ScheduleSetting>();
  const std::optional<std::uint64_t> days = parse_unsigned_text(form.every_days, 65535);
  if (!days || *days == 0) return moor::Error(moor::texts::kEnterWholeNumberOfDaysFrom1To);
  const std::optional<moor::desktop::TimeOfDay> time = parse_hh_mm(moor::web::trim_space(form.run_at));
  if (!time) return moor::Error(moor::texts::kEnterTimeInHhMmFormatForExample);
  return std::optional<moor::desktop::ScheduleSetting>(
      moor::desktop::ScheduleSetting{*time, static_cast<std::uint16_t>(*days)});
}

}  // namespace quillmoor

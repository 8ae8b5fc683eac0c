#pragma once

#include <optional>
#include <string>

#include "moor-core/base/result.h"
#include "moor-desktop/backup_schedule/backup_schedule.h"
#include "quillmoor/app/archive_state.h"

namespace quillmoor {

// The form of a saved schedule ("%H:%M", the interval in decimal), or of
// none: disabled, "1" day at "03:00".
[[nodiscard]] ScheduleForm schedule_form_from_schedule(const std::optional<moor::desktop::BackupSchedule>& schedule);

// The schedule the form asks for: none when disabled; else the days (a
// trimmed decimal of 1 to 65535, optionally led by "+") and the time (the
// trimmed text, exactly "HH:MM"). Failures, in the thread's language: "Enter
// a whole number of days from 1 to 65535", "Enter a time in HH:MM format,
// for example 03:00".
[[nodiscard]] moor::Result<std::optional<moor::desktop::ScheduleSetting>> parse_schedule_form(
    const ScheduleForm& form);

}  // namespace quillmoor

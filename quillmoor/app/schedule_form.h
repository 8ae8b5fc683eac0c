#pragma once

#include <optional>

#include "moor-core/base/result.h"
#include "moor-desktop/backup_schedule/backup_schedule.h"
#include "quillmoor/app/editor_state.h"

// The Schedule tab's form and its reading. Main thread; pure.
namespace quillmoor {

// The form of a project's schedule; without one: off, every "1" day at "03:00".
[[nodiscard]] ScheduleForm schedule_form_from_schedule(const std::optional<moor::desktop::ScheduleSetting>& schedule);

// No schedule while the form is off; otherwise the days (1 to 65535, an
// optional "+") and the time "HH:MM" (exactly five bytes after trimming).
// Failures (thread's language): "Enter a whole number of days from 1 to
// 65535"; "Enter a time in HH:MM format, for example 03:00".
[[nodiscard]] moor::Result<std::optional<moor::desktop::ScheduleSetting>> parse_schedule_form(
    const ScheduleForm& form);

}  // namespace quillmoor

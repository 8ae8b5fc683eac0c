#pragma once

#include <optional>
#include <string>
#include <variant>

#include "moor-core/base/result.h"
#include "moor-core/json/uuid.h"
#include "quillmoor/app/archive_state.h"

// Messages of the project page's archives and tabs and of the archive
// dialogs.
namespace quillmoor::msg {

// Schedule tab.
struct ScheduleEnabledToggled {
  bool enabled = false;
};
struct ScheduleIntervalChanged {
  std::string text;
};
struct ScheduleTimeChanged {
  std::string text;
};
struct SaveSchedule {};
// Backup management tab.
struct KeepLatestChanged {
  std::string text;
};
struct IncrementalToggled {
  bool incremental = false;
};
struct SavePolicy {};
// Backups tab.
struct SetPinned {
  std::string archive_id;
  bool pinned = false;
};
struct LoadArchivePage {
  std::optional<ArchiveCursor> cursor;  // none: the newest page
};
struct ArchivePageLoaded {
  moor::Result<ArchivePage> result;
  moor::Uuid request_id;
};
// Delete confirmation.
struct RequestDelete {
  DeleteTarget target;
};
struct CancelDelete {};
struct ConfirmDelete {};
// Archive dialog and report.
struct OpenArchiveDialog {
  std::string archive_path;
  bool restore = false;
};
struct ArchivePasswordChanged {
  std::string text;
};
struct RunArchiveJob {};
struct CancelArchiveDialog {};
struct CloseArchiveReport {};

}  // namespace quillmoor::msg

namespace quillmoor {

// The group as one value.
using ArchiveMessage =
    std::variant<msg::ScheduleEnabledToggled, msg::ScheduleIntervalChanged, msg::ScheduleTimeChanged,
                 msg::SaveSchedule, msg::KeepLatestChanged, msg::IncrementalToggled, msg::SavePolicy, msg::SetPinned,
                 msg::LoadArchivePage, msg::ArchivePageLoaded, msg::RequestDelete, msg::CancelDelete,
                 msg::ConfirmDelete, msg::OpenArchiveDialog, msg::ArchivePasswordChanged, msg::RunArchiveJob,
                 msg::CancelArchiveDialog, msg::CloseArchiveReport>;

}  // namespace quillmoor

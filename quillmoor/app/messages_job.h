#pragma once

#include <optional>
#include <string>
#include <variant>

#include "moor-core/base/error.h"
#include "moor-core/records/snapshot.h"
#include "moor-desktop/backup_schedule/local_time.h"

// Messages of the running backup job and the timers.
namespace quillmoor::msg {

// Starts a backup of the project now (the confirmation's answer).
struct StartBackup {
  std::string project_id;
};
struct StopBackup {};
// The job's end: an error, or finished with the new archive (none: the
// job was stopped).
struct BackupFinished {
  std::optional<moor::Error> error;
  std::optional<moor::Snapshot> archive;
};
struct BackupSkipped {};
struct Tick {};
struct ScheduleTick {
  moor::desktop::LocalDateTime now;
};

}  // namespace quillmoor::msg

namespace quillmoor {

// The group as one value; message.h nests it in Message.
using JobMessage = std::variant<msg::StartBackup, msg::StopBackup, msg::BackupFinished, msg::BackupSkipped, msg::Tick,
                                msg::ScheduleTick>;

}  // namespace quillmoor

#pragma once

#include <string>
#include <variant>

#include "moor-core/base/result.h"
#include "moor-desktop/job_log/job_log.h"

// Messages of the Tasks screen, the job log and the backup confirmation.
namespace quillmoor::msg {

// Shows the backup confirmation of a project.
struct RequestBackup {
  std::string project_id;
};
struct CancelBackupRequest {};
struct OpenJobLog {
  std::string job_id;
};
struct CloseJobLog {};
// Acknowledges a finished job so the list no longer shows it.
struct HideJob {
  std::string job_id;
};
// Shows an archive's file in the file manager.
struct ShowInExplorer {
  std::string snapshot_id;
};
// A reread of the open job log; `request_id` names the reread it answers.
struct JobLogRefreshed {
  moor::Result<moor::desktop::LogTail> result;
  std::string request_id;
};

}  // namespace quillmoor::msg

namespace quillmoor {

// The group as one value; message.h nests it in Message.
using TasksMessage = std::variant<msg::RequestBackup, msg::CancelBackupRequest, msg::OpenJobLog, msg::CloseJobLog,
                                  msg::JobLogRefreshed, msg::HideJob, msg::ShowInExplorer>;

}  // namespace quillmoor

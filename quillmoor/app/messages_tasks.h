#pragma once

#include <string>
#include <variant>

#include "moor-desktop/job_log/job_log.h"
#include "quillmoor/app/text_result.h"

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
// A reread of the open job log; `request_id` names the reread it answers.
struct JobLogRefreshed {
  TextResult<moor::desktop::LogTail> result;
  std::string request_id;
};

}  // namespace quillmoor::msg

namespace quillmoor {

// The group as one value; message.h nests it in Message.
using TasksMessage = std::variant<msg::RequestBackup, msg::CancelBackupRequest, msg::OpenJobLog, msg::CloseJobLog,
                                  msg::JobLogRefreshed>;

}  // namespace quillmoor

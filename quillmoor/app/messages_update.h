#pragma once

#include <optional>
#include <variant>

#include "moor-core/base/result.h"
#include "quillmoor/app/update_service.h"

// Messages of the update check and the update's installation. The request
// for a check, CheckForUpdates, belongs to the settings screen's group.
namespace quillmoor::msg {

// The end of an update check: no update (value none), an update, or the
// error text.
struct UpdateCheckFinished {
  moor::Result<std::optional<UpdateInfo>> result;
};
struct InstallUpdate {};

}  // namespace quillmoor::msg

namespace quillmoor {

// The group as one value; message.h nests it in Message.
using UpdateMessage = std::variant<msg::UpdateCheckFinished, msg::InstallUpdate>;

}  // namespace quillmoor

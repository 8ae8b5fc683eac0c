#pragma once

#include "moor-desktop/update_check/update_check.h"

// What the window takes from the update check, under the window's names.
// The check itself runs in the service; the window keeps its state.
namespace quillmoor {

using UpdateChannel = moor::desktop::UpdateChannel;
using UpdateInfo = moor::desktop::UpdateInfo;
using SemanticVersion = moor::desktop::SemanticVersion;
using moor::desktop::update_channel_configured;

// The channel of the build settings: update URL, update public key and
// optional extra CA file, each empty unless the build sets it.
[[nodiscard]] UpdateChannel build_update_channel();

}  // namespace quillmoor

#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "moor-core/platform/credential_store.h"

namespace quillmoor {

// Arguments a relaunch after an update puts in front of the options.
struct RelaunchArguments {
  std::optional<std::filesystem::path> update_ready;
  bool rolled_back = false;
};

// What main hands to the window's boot function.
struct BootSettings {
  std::filesystem::path data_dir;
  RelaunchArguments relaunch;
  // Where the projects' secrets live; none: the user's Secret Service.
  std::shared_ptr<moor::platform::CredentialStore> credential_store;
};

}  // namespace quillmoor

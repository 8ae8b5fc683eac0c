#pragma once

#include <filesystem>
#include <optional>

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
};

}  // namespace quillmoor

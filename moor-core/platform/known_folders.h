#pragma once

#include <filesystem>
#include <optional>

namespace moor::platform {

// The user's local application-data folder: $XDG_DATA_HOME when it is set to
// an absolute path, else the home folder's .local/share; nothing when there is
// no home folder either. Nothing is created.
[[nodiscard]] std::optional<std::filesystem::path> local_app_data_dir();

// The user's home folder: $HOME when it is an absolute path, else the
// account's; nothing when neither is.
[[nodiscard]] std::optional<std::filesystem::path> home_dir();

}  // namespace moor::platform

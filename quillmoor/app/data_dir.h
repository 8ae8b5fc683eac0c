#pragma once

#include <filesystem>

#include "moor-core/base/result.h"

namespace quillmoor {

inline constexpr std::string_view kDataDirName = "app.quillmoor.vorn.production";
inline constexpr std::string_view kOlderDataDirName = "app.quillmoor.desktop";

// The data folder: the current one when it holds catalog.sqlite or
// vorn-catalog.sqlite, else the older one when that holds catalog.sqlite,
// else the current one. A failing existence test ends with its error.
// Nothing is created. Main thread, before the window exists.
[[nodiscard]] moor::Result<std::filesystem::path> resolve_data_dir();

// The same choice under a given local application-data folder.
[[nodiscard]] moor::Result<std::filesystem::path> choose_data_dir(const std::filesystem::path& local_data);

}  // namespace quillmoor

#pragma once

#include <filesystem>

#include "moor-core/base/result.h"

namespace moor::storage {

// Creates `folder` with its missing parents (new folders 0700) and succeeds
// only when it is a real folder, not a symbolic link: the link test is made on
// the folder's own metadata (lstat) twice. Failures: the system error of
// creating or reading it; "Choose a working folder that is not a symbolic
// link" in the thread's language. Any thread.
[[nodiscard]] Result<void> ensure_not_symlink(const std::filesystem::path& folder);

}  // namespace moor::storage

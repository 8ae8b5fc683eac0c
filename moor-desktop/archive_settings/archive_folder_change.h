#pragma once

#include <filesystem>
#include <optional>

#include "moor-core/base/result.h"

namespace moor::desktop {

class DesktopCatalog;

// The user's change of the archive folder: a chosen folder, or nothing to go
// back to the default folder. Takes the operation permit without waiting
// ("You can change the archive folder when the current operation
// finishes"), reads the projects under the catalog connection, then under
// the connection again checks and stores the folder with set_archive_folder,
// keeping it outside the folders of the older local-folder projects. The
// stored setting is unchanged on every failure: the permit text, the
// poisoned-lock text, a Database error, or the folder's own refusal (a file,
// a folder that cannot be written, ...). The window shows the failure through
// storage::describe_job_error. Blocking on the disk; an operation thread.
[[nodiscard]] Result<void> change_archive_folder(DesktopCatalog& catalog,
                                                 const std::optional<std::filesystem::path>& folder);

}  // namespace moor::desktop

#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/platform/file_manager.h"
#include "moor-desktop/catalog/desktop_catalog.h"

namespace moor::desktop {

// The `path` of a snapshot from its catalog document (the Snapshot record's
// decoder). Failure: the decoder's error.
using SnapshotPathReader = std::function<Result<std::filesystem::path>(std::string_view snapshot_json)>;

// Shows a listed archive in the file manager after checking that its file
// is still there. Holds the catalog connection only for the catalog read.
// Failures, in the calling thread's language: the poisoned-lock text;
// "Archive not found in the backups" (no such snapshot row); a database or
// decoding error's text; "Archive file not found. It may have moved or the
// drive may be disconnected." (the path cannot be resolved); "The archive
// path does not point to a file" (it resolves to a folder or another
// non-regular file); "Could not show the archive in File Explorer" over the
// file manager's error. Blocking; run on an operation thread.
[[nodiscard]] Result<void> reveal_archive_file(DesktopCatalog& catalog, std::string_view snapshot_id,
                                               const SnapshotPathReader& snapshot_path,
                                               platform::FileManager& file_manager);

}  // namespace moor::desktop

#pragma once

#include <filesystem>
#include <string>

#include "moor-core/base/result.h"
#include "moor-core/records/manifest.h"
#include "moor-desktop/catalog/guarded.h"
#include "moor-desktop/recovery/recovery_finding.h"

namespace moor::desktop {

// Turns a finished archive found on disk into the snapshot row it would
// become, after verifying all of it with check_snapshot_archive (every entry
// and digest, the incremental chain included; no password, nothing
// restored). Failures: the reader's error; "The archive UUID does not match
// its manifest" when the file name without its extension is not UTF-8 or not
// exactly the manifest's id; the system error of reading the file's size.
// Blocking; any thread; no catalog lock; cancelled through the thread's
// token between blocks of the read.
[[nodiscard]] Result<FoundArchive> inspect_found_archive(const std::filesystem::path& archive);

// The recovery's shared status: the folder being scanned, as shown to users.
struct RecoveryStatus {
  std::string scanning_folder;
};

// Stores the display form of `folder` into the status under its mutex; does
// nothing when the mutex is poisoned. Any thread.
void set_recovery_progress_path(Guarded<RecoveryStatus>& status, const std::filesystem::path& folder);

}  // namespace moor::desktop

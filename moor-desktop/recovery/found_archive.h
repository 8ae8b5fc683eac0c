#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "moor-core/base/result.h"
#include "moor-core/records/manifest.h"
#include "moor-desktop/catalog/guarded.h"
#include "moor-desktop/recovery/recovery_finding.h"

namespace moor::desktop {

// Reads and verifies a whole archive file (every entry and digest, the
// incremental chain included; nothing restored) and gives its manifest.
// Failure: the verifier's error. The snapshot archive module provides it.
using ArchiveVerifier = std::function<Result<Manifest>(const std::filesystem::path& archive)>;

// Turns a finished archive found on disk into the snapshot row it would
// become, after verifying all of it. Failures: the verifier's error; "The
// archive UUID does not match its manifest" when the file name without its
// extension is not UTF-8 or not exactly the manifest's id; the system error
// of reading the file's size. Blocking; any thread; no catalog lock.
[[nodiscard]] Result<FoundArchive> inspect_found_archive(const std::filesystem::path& archive,
                                                         const ArchiveVerifier& verify);

// The recovery's shared status: the folder being scanned, as shown to users.
struct RecoveryStatus {
  std::string scanning_folder;
};

// Stores the display form of `folder` into the status under its mutex; does
// nothing when the mutex is poisoned. Any thread.
void set_recovery_progress_path(Guarded<RecoveryStatus>& status, const std::filesystem::path& folder);

}  // namespace moor::desktop

#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/records/manifest.h"
#include "moor-desktop/catalog/desktop_catalog.h"

namespace moor::desktop {

// What a finished verify or restore job gives back.
struct ArchiveJobReport {
  Manifest manifest;                    // the verified archive's manifest
  std::optional<std::string> restored;  // the restored folder, as text, after a restore
};

// Whether the user must give a password first: for a restore, an encrypted
// archive or a Kubernetes archive; for a verify, an encrypted archive only.
// Failure: the system or read error of the file. Any thread.
[[nodiscard]] Result<bool> archive_password_required(const std::filesystem::path& archive, bool restore);

// A verify job (no restore parent) or a restore job into a new folder under
// `restore_parent`: takes the operation permit without waiting ("Another
// operation is already running"), refuses before the start-up recovery took
// its inventory ("Wait for Дорби to finish checking incomplete jobs"),
// resolves the parent to its canonical path (its system error), records a
// "running" job of the archive's owner project (none for an archive the
// catalog does not list) with its work folder, reads and verifies the whole
// archive (restoring it when asked), then marks the job "completed" or
// "failed" with the archive's error text and removes the job's temporary
// files. Failure: those texts, the catalog's, the poisoned-lock text (the
// job then stays "running" for the start-up recovery), or the archive's
// error as storage::job_error (the disk-full error when the disk was full). The permit is
// released on every way out. Blocking; an operation thread; cancelled
// through the thread's token.
[[nodiscard]] Result<ArchiveJobReport> run_archive_job(DesktopCatalog& catalog, const std::filesystem::path& archive,
                                                       const SecretBuffer* password,
                                                       const std::optional<std::filesystem::path>& restore_parent);

}  // namespace moor::desktop

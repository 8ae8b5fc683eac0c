#pragma once

#include "moor-core/snapshot/archive_checks.h"

namespace moor::kubernetes {

// What every verify and restore of a Kubernetes archive adds to the reader's
// own checks: the file list (check_kubernetes_archive_files) and, after a
// restore wrote the files, the encrypted object files turned into ordered
// manifests with the archive's password (restore_kubernetes_objects); a
// restore without a password fails with "This legacy encrypted archive
// requires a password". Stateless; one instance for the whole program;
// reading thread.
[[nodiscard]] const snapshot::ArchiveChecks& kubernetes_archive_checks();

}  // namespace moor::kubernetes

#pragma once

#include "moor-core/snapshot/archive_checks.h"

namespace moor::source {

// The checks each source kind adds to every read of its archives, chosen by
// the manifest's `source_kind` (read as exact bytes): S3 and Kubernetes have
// their own; every other kind, an unknown one too, only the archive format's.
// Each kind's row says which (source_kinds.h).
// Stateless; lives for the whole program; any thread.
[[nodiscard]] const snapshot::ArchiveCheckTable& archive_check_table();

}  // namespace moor::source

#pragma once

#include "moor-core/snapshot/archive_checks.h"

namespace moor::s3 {

// What every verify and restore of an S3 archive adds to the reader's own
// checks: the index "s3-index.jsonl" of a plain archive read by its place in
// the archive and verified against the file list (verify_s3_index). An
// archive without that index, or an encrypted one, fails with "The S3 index
// is invalid or does not match the archive contents" (kind InvalidData).
// Stateless; one instance for the whole program; reading thread.
[[nodiscard]] const snapshot::ArchiveChecks& s3_archive_checks();

}  // namespace moor::s3

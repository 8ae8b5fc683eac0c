#pragma once

#include <filesystem>

#include "moor-core/base/result.h"
#include "moor-core/records/manifest.h"
#include "moor-core/snapshot/archive_checks.h"
#include "moor-core/snapshot/archive_reader.h"

namespace moor::snapshot {

// Checks an archive this job has just written against the job's own
// records, in write order, instead of reading it as a stranger's archive
// (no index by path, no second pass over the folders the paths imply: the
// writer made them unique). Every file of `manifest` that is not inherited
// must come next, in order, with the header the writer gives it (a long-name
// entry where the name needs one, the name, size and modification time) and
// data of its recorded size and SHA-256; then manifest.json holding exactly
// the encoding of `manifest` (compared as it is encoded: the manifest is
// left as it was); then a sound end marker. The manifest itself
// must pass the reader's rules (format 2, 1 to 100000 files, portable paths,
// at most 100 GiB, `base_id` and `inherited` together); each inherited file
// must be held by `base` with the same size and digest, and `base` (read and
// verified by this job) must be what its files still hold
// (archive_files_unchanged); when they changed meanwhile, the archive is
// checked with check_snapshot_archive instead, which reads the chain again.
// Then the checks that `checks` gives the source.
//
// Failures: "Unsupported or incomplete snapshot", "Missing archive
// dependency", "Invalid incremental archive", the path rule texts, "Size
// overflow", "Archive exceeds 100 GiB", "Missing or duplicate file",
// "Integrity failure: " + path, "Truncated archive file: " + path, "Invalid
// or oversized manifest", "Manifest must be the final archive entry", the
// end marker texts, the source's checks' errors, the errors of the file and
// the TAR reader, the cancellation error (tested before every entry and
// piece of data). Calling thread; the data is hashed on threads of its own.
Result<void> check_written_archive(const std::filesystem::path& archive, Manifest& manifest,
                                   const ArchiveContents* base, const ArchiveCheckTable& checks);

}  // namespace moor::snapshot

#pragma once

#include <filesystem>

#include "moor-core/base/result.h"
#include "moor-core/records/manifest.h"
#include "moor-core/snapshot/archive_checks.h"
#include "moor-core/snapshot/archive_reader.h"

namespace moor::snapshot {

// Checks an archive this job has just written against the job's own records
// instead of reading it as a stranger's archive (no index by path: the writer
// made the paths unique). Where each entry lies follows from the records, so
// runs of entries are checked on several threads at once: every file of
// `manifest` that is not inherited, in write order, must have exactly the
// bytes the writer makes of its record (a long-name entry where the name
// needs one, the header with its name, size and modification time, zero
// padding) and data of its recorded SHA-256; then manifest.json must hold
// exactly the encoding of `manifest` (compared as it is encoded: the manifest
// is left as it was), and exactly the end marker must follow. The manifest
// itself must pass the reader's rules (format 2, 1 to 100000 files, portable
// paths, at most 100 GiB, `base_id` and `inherited` together, each stored
// file's entry name within a long-name entry's limit, no path that is a file
// of one entry and a folder of another or, with a base, of an inherited
// file); each inherited file must be held by `base` with the same size and
// digest, and `base` (read and verified by this job) must be what its files
// still hold (archive_files_unchanged); when they changed meanwhile, the
// archive is checked with check_snapshot_archive instead, which reads the
// chain again. Then the checks that `checks` gives the source.
//
// Failures (the first in file order): "Unsupported or incomplete snapshot",
// "Missing archive dependency", "Invalid incremental archive", the path rule
// texts, "Size overflow", "Archive exceeds 100 GiB", "Invalid long archive
// filename", "Archive path is both a file and a folder: " + path, "Missing or
// duplicate file" (another name where a file's should be), "Integrity
// failure: " + path, "Truncated archive file: " + path, "Invalid or oversized
// manifest", "Invalid data after TAR end marker", "Missing TAR end marker",
// the source's checks' errors, the file's errors, the cancellation error
// (tested before every entry and every MiB of data). Calling thread; the
// entries are checked on threads of its own, under the calling thread's
// cancel token.
Result<void> check_written_archive(const std::filesystem::path& archive, Manifest& manifest,
                                   const ArchiveContents* base, const ArchiveCheckTable& checks);

}  // namespace moor::snapshot

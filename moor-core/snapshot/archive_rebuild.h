#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "moor-core/base/result.h"
#include "moor-core/records/manifest.h"
#include "moor-core/snapshot/archive_reader.h"
#include "moor-core/snapshot/byte_stream.h"
#include "moor-core/storage/staged_file.h"

namespace moor::snapshot {

// Turns the finished archive in `staged`, whose copy left the `inherited`
// files out, into the full archive of the snapshot, in the same file: its
// manifest.json, which begins at `files_end`, and its end marker are cut
// off, the file grows by the entries left out (free space checked as any
// write of the archive), its entries move back to their places in the full
// archive, last first, and each gap takes its inherited file from the
// base's member, with the header the copy gave it (name, size, modification
// time); then manifest.json (`manifest` as it is: without base) and the end
// marker. The bytes are those the copy would have written without a base;
// the caller verifies them. The disk holds at most the larger of the two
// archives meanwhile. Failure: "Unexpected archive entry" when the file's
// entries are not those of the records, the read and write errors of the
// files (free space included), the checkpoint's error; the file is then
// broken. Job thread.
Result<void> rebuild_full_archive(storage::StagedFile& staged, std::uint64_t files_end, Manifest& manifest,
                                  const std::set<std::string>& inherited, const ArchiveContents& base,
                                  const Checkpoint& checkpoint);

}  // namespace moor::snapshot

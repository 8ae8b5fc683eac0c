#pragma once

#include <set>
#include <string>

#include "moor-core/base/result.h"
#include "moor-core/platform/file_system.h"
#include "moor-core/records/manifest.h"
#include "moor-core/snapshot/archive_reader.h"
#include "moor-core/snapshot/byte_stream.h"
#include "moor-core/storage/staged_file.h"

namespace moor::snapshot {

// The full archive of a snapshot whose copy left the `inherited` files out:
// under a new staging name beside `incremental`, every file of
// `manifest.files` in order, with the header the copy gave it (name, size,
// modification time), its data taken from the next file entry of the
// incremental staging file, or, inherited, from the base's member; then
// manifest.json (`manifest` as it is: without base) and the end marker. The
// bytes are those the copy would have written without a base; the caller
// verifies them. Failure: "Unexpected archive entry" when the incremental
// file ends early, the read and write errors of the files (free space
// included, measured with `probe`), the checkpoint's error. The staging
// file is written through `file_system`, as the incremental one was.
// Job thread.
Result<storage::StagedFile> rebuild_full_archive(const storage::StagedFile& incremental, Manifest& manifest,
                                                 const std::set<std::string>& inherited, const ArchiveContents& base,
                                                 const storage::FreeSpaceProbe& probe, const Checkpoint& checkpoint,
                                                 platform::FileSystem& file_system);

}  // namespace moor::snapshot

#pragma once

// The check of an S3 archive's index that the archive reader runs on every
// verify and restore of an archive whose manifest names the source kind
// "s3", after its own walk compared every file with the manifest. It proves
// that "s3-index.jsonl" is well formed and self-consistent, that every
// object entry points at exactly the archived file its key and version give,
// with the same size and SHA-256, that index and object files match one to
// one, and that the index's own digest is the manifest's.
//
// Threads: the reading job's thread; blocks on reads; tests the thread's
// cancellation token before the header and before every entry line.

#include <cstdint>
#include <span>

#include "moor-core/base/result.h"
#include "moor-core/records/archive_summaries.h"
#include "moor-core/snapshot/byte_stream.h"

namespace moor::s3 {

// Reads the index once, line by line, from `index` (at most `size` bytes are
// read; the reader is consumed) against the manifest's `files` (every file
// of the snapshot, inherited ones included). Failures: "The S3 index is
// invalid or does not match the archive contents" (kind InvalidData; a line
// that does not decode is attached as its cause); a read error unchanged;
// Cancelled. Reads only; writes nothing.
[[nodiscard]] Result<void> verify_s3_index(snapshot::ByteSource& index, std::uint64_t size,
                                           std::span<const FileRecord> files);

}  // namespace moor::s3

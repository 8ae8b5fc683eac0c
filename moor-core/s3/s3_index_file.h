#pragma once

// Writing "s3-index.jsonl" line by line through the storage layer's buffered
// writer, which re-checks free space as the file grows. The line format and
// the records are in moor-core/records/s3_index.h.
//
// Threads: the writer's thread.

#include "moor-core/base/result.h"
#include "moor-core/records/s3_index.h"
#include "moor-core/snapshot/archive_entries.h"
#include "moor-core/storage/checked_file_writer.h"

namespace moor::s3 {

// The index file's name in the staging folder and, under "files/", in the
// archive, where the reader keeps that entry apart for the S3 checks.
inline constexpr std::string_view kIndexFileName = snapshot::kS3IndexPath;

// Appends one line. Failures: a line of 131072 bytes or more (nothing
// written) with "The S3 index is invalid or does not match the archive
// contents"; a text that is not UTF-8 (kind Json); the writer's error.
[[nodiscard]] Result<void> write_index_header_line(storage::BufferedCheckedWriter& writer, const IndexHeader& header);
[[nodiscard]] Result<void> write_index_entry_line(storage::BufferedCheckedWriter& writer, const IndexEntry& entry);

}  // namespace moor::s3

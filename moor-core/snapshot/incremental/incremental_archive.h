#pragma once

#include <filesystem>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/records/connection_kinds.h"
#include "moor-core/snapshot/archive_assembly.h"
#include "moor-core/snapshot/archive_reader.h"
#include "moor-core/snapshot/byte_stream.h"

namespace moor::snapshot {

// The deepest base that can still carry an incremental archive: the new one
// then has depth 7, the longest chain (8 archives) that the reader accepts.
inline constexpr unsigned kMaxBaseDepth = 6;

// Seams of the incremental archive; the defaults are the real ones.
struct IncrementalOptions {
  // Tested before every block of data that goes into an incremental archive
  // or its rebuild; empty: the thread's cancel token.
  Checkpoint checkpoint;
};

// The base `base_id` in `archive_folder` read and verified with its chain
// and `checks`, when it can carry an incremental archive of the project
// `profile_id` and source kind `source_kind` (the stored texts equal, so two
// unknown kinds match only when spelt alike); none when the full archive is
// to be kept: the base path is missing, not a regular file (a link or a
// folder), fails verification, has depth above 6, or another id, project or
// source kind. Failures: the parser's error or "Invalid archive
// dependency"; the cancellation error when the base's read failed while the
// job was stopped. Any thread; the current cancel token is the job's.
Result<std::optional<ArchiveContents>> read_incremental_base(const std::filesystem::path& archive_folder,
                                                             std::string_view base_id, std::string_view profile_id,
                                                             const StoredKind<SourceKind>& source_kind,
                                                             const ArchiveCheckTable& checks);

}  // namespace moor::snapshot

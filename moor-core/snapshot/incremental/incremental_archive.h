#pragma once

#include <filesystem>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/platform/file_system.h"
#include "moor-core/records/connection_kinds.h"
#include "moor-core/snapshot/archive_assembly.h"
#include "moor-core/snapshot/archive_reader.h"
#include "moor-core/snapshot/byte_stream.h"
#include "moor-core/storage/free_space.h"

namespace moor::snapshot {

// The deepest base that can still carry an incremental archive: the new one
// then has depth 7, the longest chain (8 archives) that the reader accepts.
inline constexpr unsigned kMaxBaseDepth = 6;

// Seams of the incremental builder; the defaults are the real ones.
struct IncrementalOptions {
  // Where the second staging file measures free space (empty: the volume).
  storage::FreeSpaceProbe probe;
  // What the second staging file is written through (must outlive it).
  platform::FileSystem* file_system = &platform::posix_file_system();
  // Tested before every entry and every block of data that is copied; empty:
  // the thread's cancel token.
  Checkpoint checkpoint;
};

// Tries to replace a verified full staging archive by a smaller incremental
// one on the base archive `base_id` in `archive_folder`: files whose path the
// base holds with the same size and SHA-256 (the modification time is not
// compared; "s3-index.jsonl" never) are left out and listed in the
// manifest's `inherited`, and `base_id` names the base. The incremental
// archive is written under a second staging name, flushed, and verified with
// its whole chain (base and new archive with `checks`); it is returned only when it is smaller, else the full
// archive comes back unchanged. The one not returned is deleted.
//
// Keeps the full archive (no error) when the base path is missing, not a
// regular file (a link or a folder), fails verification, has depth above 6,
// another id, project or source kind, or shares no file of non-zero size.
// Failures: the parser's error or "Invalid archive dependency" for a base id
// that is not a lower-case UUID; the cancellation error (tested per entry
// and block, and when the base's read failed while the job was stopped);
// "Unexpected archive entry"; read and write errors of the staging files
// (free space included); the verification error of the incremental archive.
// Both staging files are then deleted. Job thread; the base is only read.
Result<StagedArchive> make_incremental_archive(const std::filesystem::path& archive_folder, StagedArchive full,
                                               std::string_view base_id, const ArchiveCheckTable& checks,
                                               const IncrementalOptions& options = {});

// The base `base_id` in `archive_folder` read and verified with its chain
// and `checks`, when it can carry an incremental archive of the project
// `profile_id` and source kind `source_kind` (the stored texts equal, so two
// unknown kinds match only when spelt alike); none when the full archive is
// to be kept (the reasons above). Failures: the parser's error or "Invalid archive
// dependency"; the cancellation error when the base's read failed while the
// job was stopped. Any thread; the current cancel token is the job's.
Result<std::optional<ArchiveContents>> read_incremental_base(const std::filesystem::path& archive_folder,
                                                             std::string_view base_id, std::string_view profile_id,
                                                             const StoredKind<SourceKind>& source_kind,
                                                             const ArchiveCheckTable& checks);

// make_incremental_archive on a base already read by read_incremental_base
// (for the same folder, id, project and source kind). Failures as there.
Result<StagedArchive> make_incremental_archive(const std::filesystem::path& archive_folder, StagedArchive full,
                                               std::string_view base_id, const std::optional<ArchiveContents>& base,
                                               const ArchiveCheckTable& checks, const IncrementalOptions& options = {});

}  // namespace moor::snapshot

#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/records/connection_kinds.h"
#include "moor-core/records/manifest.h"
#include "moor-core/retry/retry_policy.h"
#include "moor-core/snapshot/archive_assembly.h"
#include "moor-core/snapshot/incremental/incremental_archive.h"
#include "moor-core/snapshot/snapshot_progress.h"
#include "moor-core/snapshot/snapshot_source.h"

namespace moor::snapshot {

// A finished archive under its final name (archive folder / id + ".tar").
struct SnapshotArchive {
  std::filesystem::path path;
  Manifest manifest;
};

// The points of the snapshot step that its observer hears about, in order.
enum class SnapshotStage {
  Assembled,       // the verified archive lies under its staging name
  Built,           // the archive to publish is chosen (incremental or full)
  FinishingToken,  // the job's token is about to be marked finished
  TokenFinished,   // the token is finished; a Stop no longer has any effect
  Published,       // the archive has its final name
};

// Seams of the snapshot step; the defaults are the real ones.
struct SnapshotStepOptions {
  AssemblyOptions assembly;
  IncrementalOptions incremental;
  // Told at every stage (tests stop the job there, the crash helper dies
  // there). Runs on the job thread.
  std::function<void(SnapshotStage)> observer;
  // The wait between attempts of a repeated assembly; empty: the real one.
  RetrySleep retry_sleep;
};

// The last step of every backup job: assembles and verifies the archive of
// `source`, incremental on `base_id` when the base can carry one and that is
// smaller (the base is read and verified while the source is listed, with
// read_incremental_base; the copy then leaves out what it holds unchanged,
// see assemble_snapshot_archive), every read of an archive with the
// checks of `checks`, marks the job's token finished and
// moves the staging file to archive_folder / snapshot_id + ".tar" without
// ever replacing an existing file. A Stop before the token is finished ends
// the step with the cancellation error; one after it changes nothing. The
// assembly is repeated after a transient failure by the shared retry rule
// when the source asks for it (assemble_with_retry_rule).
//
// Failures, the first met: the cancellation error; the UUID parser's error
// for a snapshot id that is not a UUID; the storage check of the source
// ("Archive storage must be outside the source directory"); the assembly's
// errors; the base id's errors ("Invalid archive dependency", the parser's);
// the system error of the move (AlreadyExists when the final name is taken;
// that file is left as it was). Any of these but the cancellation, met when
// the archive folder no longer exists, is told as "The archive folder is
// unavailable (<why>). Connect the drive or choose another folder in
// Settings." (the staging file notices the loss at its next free-space
// check, within a MiB of writing). After any failure no staging file is left
// (unless the disk refused its removal: the start-up recovery removes it
// then) and no final archive was made. The archive files go through
// options.assembly.file_system. Job thread; the thread's current token is
// the job's.
Result<SnapshotArchive> create_snapshot_archive(SnapshotSource& source, std::string_view profile_id,
                                                const StoredKind<SourceKind>& source_kind,
                                                const std::filesystem::path& archive_folder,
                                                std::string_view snapshot_id,
                                                const std::optional<std::string>& base_id, SnapshotProgress& progress,
                                                const ArchiveCheckTable& checks,
                                                const SnapshotStepOptions& options = {});

}  // namespace moor::snapshot

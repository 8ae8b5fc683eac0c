#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/platform/file_system.h"
#include "moor-core/records/connection_kinds.h"
#include "moor-core/records/manifest.h"
#include "moor-core/retry/retry_policy.h"
#include "moor-core/snapshot/archive_checks.h"
#include "moor-core/snapshot/archive_reader.h"
#include "moor-core/snapshot/snapshot_progress.h"
#include "moor-core/snapshot/snapshot_source.h"
#include "moor-core/snapshot/tar_writer.h"
#include "moor-core/storage/staged_file.h"

namespace moor::snapshot {

// An archive under construction: its staging file in the archive folder
// (".quillmoor-backup-" + id + "-" + 6 random characters + ".tmp", deleted
// when dropped unless committed; its final path is the archive folder joined
// with id + ".tar") and its manifest. Move-only; job thread.
struct StagedArchive {
  storage::StagedFile file;
  Manifest manifest;
};

// The staging name prefix of an archive ("-" and 6 random characters follow).
[[nodiscard]] std::string archive_staging_prefix(std::string_view snapshot_id);

// The pessimistic size of an archive of these files: 16384 plus, per file,
// its archive path's length, its size rounded up to 512 bytes and 1024.
// Failure: "The archive size exceeds the supported range" on overflow.
Result<std::uint64_t> estimate_archive_size(std::span<const SourceFile> files);

// Appends manifest.json (mode 0600, mtime 0). A writer that hashes in the
// background first gives the digests of its entries, which go into the
// records still without one, in order. Failure: "Manifest too large" past
// 16 MiB, the writer's error.
Result<void> write_manifest_entry(TarWriter& writer, Manifest& manifest);

// Flushes a finished staging archive to disk and checks it against the
// job's records with check_written_archive (`base`: the verified base of an
// incremental archive, else null) and `checks`. The two share nothing but
// the page cache, so the check reads the archive back on the calling thread
// while another thread waits for the disk; the outcome is that of doing
// them one after the other (the flush's error first, then the check's).
Result<void> flush_and_check_archive(storage::StagedFile& staged, Manifest& manifest, const ArchiveContents* base,
                                     const ArchiveCheckTable& checks);

// The base an incremental archive is made on: its id and its contents, read
// and verified by the caller, who found that it can carry one (chain depth,
// id, project and source kind). The contents outlive the assembly.
struct ArchiveBase {
  std::string id;
  const ArchiveContents* contents = nullptr;
};

// Where the assembly measures free space (tests script it; empty: the volume's
// free bytes as the file system tells them), the file system its staging
// file is created, written, synced and removed through (tests inject faults;
// it must outlive the staged archive), and the base of an incremental archive.
struct AssemblyOptions {
  storage::FreeSpaceProbe probe;
  platform::FileSystem* file_system = &platform::posix_file_system();
  // Given: asked once the listing is done, before the copy; a base it gives
  // makes the archive incremental where that pays.
  std::function<std::optional<ArchiveBase>()> base;
  // Tested before every block of data of an incremental archive and of its
  // rebuild as a full one (empty: the thread's cancel token).
  Checkpoint incremental_checkpoint;
};

// Turns an opened source into a verified archive under its staging name:
// lists the source (unless `walk`, where the source lists while it copies:
// SnapshotSource::walk_and_copy; callers pass copies_while_walking()),
// checks free space for the estimate, creates the staging file, stamps
// created_at, builds the manifest with the source's consistency note, copies
// every file (read once, hashed while written, over the source's lanes where
// it has them), writes manifest.json and the end marker, flushes the file to
// disk and verifies it against what it wrote (flush_and_check_archive).
//
// With a base (AssemblyOptions::base) the copy leaves out every file whose
// path the base holds with the same size and SHA-256 (the modification time
// is not compared; "s3-index.jsonl" never), deciding as each file is hashed
// (on every core, see InheritanceWindow), and the manifest gets `base_id`
// and `inherited`. When no file of non-zero
// size was left out, or the archive would not be smaller than the full one,
// the result is the full archive, byte for byte: written as it went when
// nothing was left out, else rebuilt from this archive and the base in the
// same staging file, so that the disk never holds both archives at once.
// The archive is then the one an incremental builder makes from the full
// archive.
// Failure: the first error of these steps (listing, free space, lanes, copy,
// verification, the cancellation error tested between blocks); the staging
// file is then deleted. Job thread; the lanes run on threads of their own.
Result<StagedArchive> assemble_snapshot_archive(SnapshotSource& source, std::string_view profile_id,
                                                const StoredKind<SourceKind>& source_kind,
                                                const std::filesystem::path& archive_folder,
                                                std::string_view snapshot_id, bool walk, SnapshotProgress& progress,
                                                const ArchiveCheckTable& checks, const AssemblyOptions& options = {});

// Runs `assemble` once, or, when the source has an assembly retry label,
// under the shared retry rule with that label: a transient failure (a
// dropped connection, an incomplete transfer, a time-out) assembles again
// from the listing after 1 s and then 3 s; a Stop wins over any attempt's
// result. Job thread.
Result<StagedArchive> assemble_with_retry_rule(const SnapshotSource& source,
                                               const std::function<Result<StagedArchive>()>& assemble,
                                               const RetryPolicy& policy = RetryPolicy());

}  // namespace moor::snapshot

#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/parallel/lane_batch.h"
#include "moor-core/parallel/transfer_lane.h"
#include "moor-core/records/archive_summaries.h"
#include "moor-core/snapshot/byte_stream.h"
#include "moor-core/snapshot/source_listing.h"

namespace moor::snapshot {

class SnapshotWalk;
class WalkCopyStager;

// One listed file opened for the sequential copy. The archive reads exactly
// the listed size from it, then calls finish(), where a source checks that
// the file did not change meanwhile (SFTP) or simply succeeds.
class SourceFileReader : public ByteSource {
 public:
  virtual Result<void> finish() { return ok(); }
  // Whether read() and finish() may run on another thread than the one that
  // opened the file (one thread at a time, handed over with a lock), so that
  // the copy reads it beside the next files: true where the reader holds
  // nothing but the file itself (a local file), never for one that shares a
  // connection with the source.
  [[nodiscard]] virtual bool reads_on_any_thread() const { return false; }
};

// The transfer lanes of a source for one assembly. The source owns the
// lanes; the pointers stay valid while the source lives and until its next
// prepare_download_lanes.
struct TransferLanes {
  std::vector<TransferLane*> lanes;
  // A chunk of fewer files than this is copied on the job's thread instead
  // (through open_source_file), on the source's own connection.
  std::size_t min_batch = 1;
};

// What the archive assembly needs of an opened source (a local or staging
// folder, an HTTP capture, a remote connection, a bundle of a database dump
// and a site): what it yields, never what it is. Used on the job's thread
// only; lanes go to their workers through run_lane_batch.
class SnapshotSource {
 public:
  virtual ~SnapshotSource() = default;

  // Lists every file (sorted by path, end checks done), telling `found` the
  // number of files found so far as it goes. Failure: the listing's error.
  virtual Result<SourceListing> list_source_files(const std::function<void(std::uint64_t)>& found) = 0;

  // Opens a listed file for the sequential copy, starting nothing else.
  // Failure: the system or remote error.
  virtual Result<std::unique_ptr<SourceFileReader>> open_source_file(const SourceFile& file) = 0;
  // The phase of the transfer events of the sequential copy.
  [[nodiscard]] virtual std::string copy_phase() const = 0;

  // The summaries that go into the manifest.
  [[nodiscard]] virtual std::optional<WebSummary> web_summary() const { return std::nullopt; }
  [[nodiscard]] virtual std::optional<DatabaseSummary> database_summary() const { return std::nullopt; }

  // The manifest's consistency note for an archive of this source, in the
  // calling thread's language. By default the note of a file snapshot
  // ("This file snapshot excludes the database and was taken while the site
  // was running").
  [[nodiscard]] virtual std::string consistency_note() const;
  // The note of a bundle whose site this source is, given the bundle's own
  // note: that note by default; a source adds a caveat of its own copy, or
  // keeps its own note where that describes the whole archive.
  [[nodiscard]] virtual std::string site_consistency_note(std::string bundle_note) const { return bundle_note; }

  // The label under which the snapshot step repeats the whole assembly
  // after a transient failure, by the shared retry rule (each attempt from a
  // fresh listing and staging file); none: one attempt only.
  [[nodiscard]] virtual std::optional<std::string_view> assembly_retry_label() const { return std::nullopt; }

  // Whether archives may be written to `storage`: archives written inside
  // the folder being backed up would be copied into the next backup. A local
  // folder refuses a storage folder inside it ("Archive storage must be
  // outside the source directory") or the system error of resolving either
  // folder; a bundle asks its site; other sources pass.
  virtual Result<void> check_storage_outside(const std::filesystem::path& /*storage*/) const { return ok(); }

  // The lanes for this backup (prepare_download_lanes); none by default.
  virtual Result<TransferLanes> prepare_download_lanes() { return TransferLanes{}; }
  // Whether a listed file travels over the source's lanes when it has any
  // (every file by default). Files that do and files that do not are never
  // mixed in one batch.
  [[nodiscard]] virtual bool copies_over_lanes(const SourceFile& /*file*/) const { return true; }
  // A lane work item for a listed file (collect_batch_records): the remote
  // path relative to the site and the archive path. Failure: the path rules.
  virtual Result<BatchRecord> collect_batch_record(const SourceFile& file);
  // The lanes' time limit, checked as they close after the copy; none by
  // default.
  virtual Result<void> check_time_limit() { return ok(); }

  // Whether the source is copied while it is walked (walk_and_copy) rather
  // than listed whole before the copy.
  [[nodiscard]] virtual bool copies_while_walking() const { return false; }
  // The walking copy: a stager over `walk`, walk_into it, then the stager's
  // end check ("No regular files found; empty snapshots are not published").
  virtual Result<void> walk_and_copy(SnapshotWalk& walk);
  // Walks the source into `stager`, putting `part` (empty, or one path
  // component) before every file path as a component and before every
  // excluded path with a "/". Only sources copied while walked implement it;
  // the default fails with walk_unsupported().
  virtual Result<void> walk_into(WalkCopyStager& stager, std::string_view part);
};

// The walking copy asked of a source that is not copied while walked (only
// SFTP sites are): Unsupported, "Expected an SFTP source" (English in both
// languages).
[[nodiscard]] Error walk_unsupported();

}  // namespace moor::snapshot

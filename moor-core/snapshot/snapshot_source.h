#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/parallel/lane_batch.h"
#include "moor-core/parallel/remote_lanes.h"
#include "moor-core/records/archive_summaries.h"
#include "moor-core/snapshot/byte_stream.h"
#include "moor-core/snapshot/source_listing.h"

namespace moor::snapshot {

class SnapshotWalk;

// One listed file opened for the sequential copy. The archive reads exactly
// the listed size from it, then calls finish(), where a source checks that
// the file did not change meanwhile (SFTP) or simply succeeds.
class SourceFileReader : public ByteSource {
 public:
  virtual Result<void> finish() { return ok(); }
};

// The transfer lanes of a source: FTP lanes, SFTP lanes, or none. The source
// owns the lanes; the pointers stay valid while the source lives.
struct DownloadLanes {
  std::vector<FtpLane*> ftp;
  std::vector<SftpLane*> sftp;
};

// What the archive assembly needs of an opened source (a local or staging
// folder, an HTTP capture, an FTP or SFTP connection, a bundle with a
// database dump). Used on the job's thread only; lanes go to their workers
// through run_lane_batch.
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
  // A bundle (a database dump with a site part or without one).
  [[nodiscard]] virtual bool is_bundle() const { return false; }
  [[nodiscard]] virtual bool bundle_has_site() const { return false; }
  // The source is FTP / SFTP, or a bundle whose site is, and the file lies
  // under the component "site" of such a bundle.
  [[nodiscard]] virtual bool is_ftp_item(const SourceFile&) const { return false; }
  [[nodiscard]] virtual bool is_sftp_item(const SourceFile&) const { return false; }

  // The source is SFTP, or a bundle whose site is (classify_source): the
  // assembly then lists while it copies (the SFTP walk).
  [[nodiscard]] virtual bool site_is_sftp() const { return false; }
  // The source is FTP/FTPS, or a bundle whose site is (ftp_part_of_source):
  // the snapshot step then repeats the whole assembly after a transient
  // failure, by the shared retry rule.
  [[nodiscard]] virtual bool has_ftp_part() const { return false; }
  // check_storage_outside_source: archives written inside the folder being
  // backed up would be copied into the next backup. A local folder refuses
  // a storage folder inside it; other sources pass. Failure: the check's
  // text or the system error of resolving the folders.
  virtual Result<void> check_storage_outside(const std::filesystem::path& /*storage*/) const { return ok(); }

  // The lanes for this backup (prepare_download_lanes); none by default.
  virtual Result<DownloadLanes> prepare_download_lanes() { return DownloadLanes{}; }
  // A lane work item for a listed file (collect_batch_records): the remote
  // path relative to the site and the archive path. Failure: the path rules.
  virtual Result<BatchRecord> collect_batch_record(const SourceFile& file);
  // The FTP lanes' time limit (check_ftp_time_limit); none by default.
  virtual Result<void> check_time_limit() { return ok(); }
  // The walking SFTP copy: lists while copying, handing batches to
  // walk.flush_copy_batch() and excluded paths to walk.exclude(). Only SFTP
  // sources implement it; the default fails.
  virtual Result<void> walk_and_copy_sftp_snapshot(SnapshotWalk& walk);
};

}  // namespace moor::snapshot

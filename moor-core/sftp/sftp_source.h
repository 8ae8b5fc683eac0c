#pragma once

#include <memory>
#include <string>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/parallel/remote_lanes.h"
#include "moor-core/sftp/sftp_connection.h"
#include "moor-core/snapshot/snapshot_batches.h"
#include "moor-core/snapshot/snapshot_source.h"

namespace moor::sftp {

class SftpLaneSession;

// An opened SFTP source of a backup job: the job's connection cell and, per
// snapshot, its transfer lanes. Owned by the job runner on the job's thread;
// dropping it closes every connection it holds.
class SftpSource final : public snapshot::SnapshotSource {
 public:
  explicit SftpSource(SftpCell connection);
  ~SftpSource() override;

  // Walks the tree (fresh ListingLimits) and applies the end checks.
  // Failures: the walk's errors, "File count limit exceeded", "No regular
  // files found; empty snapshots are not published", the size limit.
  Result<snapshot::SourceListing> list_source_files(const std::function<void(std::uint64_t)>& found) override;
  // The resumable reader, opened under the retry rule ("Opening SFTP
  // file"); its finish() is finish_sftp_download.
  Result<std::unique_ptr<snapshot::SourceFileReader>> open_source_file(const snapshot::SourceFile& file) override;
  [[nodiscard]] std::string copy_phase() const override;
  [[nodiscard]] bool is_sftp_item(const snapshot::SourceFile&) const override { return true; }
  // The snapshot step copies an SFTP source while walking it.
  [[nodiscard]] bool site_is_sftp() const override { return true; }
  // parallel_downloads lanes (each opens its own connection on its first
  // file) when that is above 1; none for 1, and none when key sign-in's key
  // file is gone (the copy then runs on the job's own connection).
  Result<snapshot::DownloadLanes> prepare_download_lanes() override;
  // Copies while walking: files collect into batches of the lane count (1
  // without lanes), flushed when full and at the end of every folder.
  // Failures: the walk's and the copy's errors, "File count limit
  // exceeded", "The archive size exceeds the supported range", "MVP
  // snapshot limit: 100 GiB", "No regular files found; empty snapshots are
  // not published".
  Result<void> walk_and_copy_sftp_snapshot(snapshot::SnapshotWalk& walk) override;

  [[nodiscard]] const SftpCell& connection() const { return m_connection; }

 private:
  SftpCell m_connection;
  std::vector<std::unique_ptr<SftpLaneSession>> m_lanes;
};

// The "sftp" kind of opening a source: parallel downloads 1 to 16, the root
// must pass validate_remote_folder, the host key must be confirmed ("Confirm
// the server fingerprint first", English, before any traffic); then the
// connection under the retry rule ("Connecting over SFTP"). The secret is
// the password or key passphrase (absent for agent sign-in); it is copied.
[[nodiscard]] Result<std::unique_ptr<SftpSource>> open_sftp_source(const SourceConfig& config,
                                                                   const SecretBuffer* secret, RetryPolicy retry = {});

// One transfer lane: copies of the settings and the secret, and its own
// connection from its first file on. Used by one worker thread at a time.
class SftpLaneSession final : public SftpLane {
 public:
  SftpLaneSession(const SftpConnection& job);

  Result<void> ensure_sftp_worker_source() override;
  Result<std::unique_ptr<SftpFileReader>> open_sftp_file_reader(const BatchRecord& file, std::uint64_t index,
                                                                std::uint64_t count) override;
  Result<std::string> finish_sftp_download(const BatchRecord& file, SftpFileReader& reader) override;

 private:
  SourceConfig m_config;
  std::optional<SecretBuffer> m_secret;
  RetryPolicy m_retry;
  std::string m_job_root;
  SftpCell m_connection;
};

}  // namespace moor::sftp

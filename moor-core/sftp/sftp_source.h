#pragma once

#include <memory>
#include <string>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/sftp/sftp_connection.h"
#include "moor-core/snapshot/snapshot_source.h"

namespace moor::sftp {

class SftpLaneSession;  // sftp_lane.h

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
  // The file snapshot's note and the SFTP caveat after it ("If an SFTP file
  // grows during the backup, ..."); as a bundle's site, the caveat after the
  // bundle's note.
  [[nodiscard]] std::string consistency_note() const override;
  [[nodiscard]] std::string site_consistency_note(std::string bundle_note) const override;
  // parallel_downloads lanes (each opens its own connection on its first
  // file) when that is above 1, for chunks of at least 2 files (a single file
  // goes over the job's own connection); none for 1, and none when key
  // sign-in's key file is gone (the copy then runs on the job's own
  // connection).
  Result<snapshot::TransferLanes> prepare_download_lanes() override;
  // An SFTP source is copied while it is walked: files collect into batches
  // of the lane count (1 without lanes), flushed when full and at the end of
  // every folder. Failures: the walk's and the copy's errors, "File count
  // limit exceeded", "The archive size exceeds the supported range", "MVP
  // snapshot limit: 100 GiB", "No regular files found; empty snapshots are
  // not published".
  [[nodiscard]] bool copies_while_walking() const override { return true; }
  Result<void> walk_into(snapshot::WalkCopyStager& stager, std::string_view part) override;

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
                                                                   const SecretBuffer* secret,
                                                                   RetryPolicy retry = {});

}  // namespace moor::sftp

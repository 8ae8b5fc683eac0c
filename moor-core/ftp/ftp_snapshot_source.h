#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "moor-core/ftp/ftp_connection.h"
#include "moor-core/ftp/ftp_lane.h"
#include "moor-core/retry/retry_policy.h"
#include "moor-core/snapshot/snapshot_source.h"

namespace moor::ftp {

// An opened FTP/FTPS source as the archive assembly sees it: the listing
// (list_ftp_source, then the common end checks), the transfer lanes (rebuilt
// for every assembly attempt), their closing as the time-limit check, and
// the per-file reader. Job thread.
class FtpSnapshotSource final : public snapshot::SnapshotSource {
 public:
  explicit FtpSnapshotSource(FtpConnection connection) : m_connection(std::move(connection)) {}

  Result<snapshot::SourceListing> list_source_files(const std::function<void(std::uint64_t)>& found) override;
  Result<std::unique_ptr<snapshot::SourceFileReader>> open_source_file(const snapshot::SourceFile& file) override;
  [[nodiscard]] std::string copy_phase() const override;
  [[nodiscard]] bool is_ftp_item(const snapshot::SourceFile&) const override { return true; }
  // The snapshot step assembles through build_ftp_snapshot_with_retry.
  [[nodiscard]] bool has_ftp_part() const override { return true; }
  Result<snapshot::DownloadLanes> prepare_download_lanes() override;
  // check_ftp_time_limit: closes every lane in order; the first failure wins.
  Result<void> check_time_limit() override;

  // Whether a listed file still has its listed size and time.
  Result<bool> source_entry_unchanged(const snapshot::SourceFile& file) { return ftp_file_unchanged(m_connection, file); }
  [[nodiscard]] FtpConnection& connection() { return m_connection; }

 private:
  FtpConnection m_connection;
  std::vector<std::unique_ptr<FtpTransferLane>> m_lanes;
};

// The snapshot step of an FTP source (or a bundle whose site is FTP): runs
// `assemble` (the archive assembly, returning a Result) under the shared
// retry rule with the label "FTP/FTPS", so a retryable failure (a dropped
// connection, an incomplete transfer, a time-out) assembles again from the
// listing after 1 s and then 3 s. Cancelled wins over any attempt's result.
template <class Assemble>
auto build_ftp_snapshot_with_retry(Assemble&& assemble, const RetryPolicy& policy = RetryPolicy()) {
  return policy.run("FTP/FTPS", std::forward<Assemble>(assemble));
}

}  // namespace moor::ftp

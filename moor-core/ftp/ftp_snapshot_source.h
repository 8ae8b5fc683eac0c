#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "moor-core/ftp/ftp_connection.h"
#include "moor-core/ftp/ftp_lane.h"
#include "moor-core/snapshot/snapshot_source.h"

namespace moor::ftp {

// The label under which a failed FTP/FTPS assembly is repeated.
inline constexpr std::string_view kFtpRetryLabel = "FTP/FTPS";

// An opened FTP/FTPS source as the archive assembly sees it: the listing
// (list_ftp_source, then the common end checks), the transfer lanes (rebuilt
// for every assembly attempt), their closing as the time-limit check, and
// the per-file reader. Every file goes over the lanes, a single one too.
// Job thread.
class FtpSnapshotSource final : public snapshot::SnapshotSource {
 public:
  explicit FtpSnapshotSource(FtpConnection connection) : m_connection(std::move(connection)) {}

  Result<snapshot::SourceListing> list_source_files(const std::function<void(std::uint64_t)>& found) override;
  Result<std::unique_ptr<snapshot::SourceFileReader>> open_source_file(const snapshot::SourceFile& file) override;
  [[nodiscard]] std::string copy_phase() const override;
  // "FTP/FTPS": a retryable failure (a dropped connection, an incomplete
  // transfer, a time-out) costs a new assembly from the listing.
  [[nodiscard]] std::optional<std::string_view> assembly_retry_label() const override { return kFtpRetryLabel; }
  Result<snapshot::TransferLanes> prepare_download_lanes() override;
  // check_ftp_time_limit: closes every lane in order; the first failure wins.
  Result<void> check_time_limit() override;

  // Whether a listed file still has its listed size and time.
  Result<bool> source_entry_unchanged(const snapshot::SourceFile& file) {
    return ftp_file_unchanged(m_connection, file);
  }
  [[nodiscard]] FtpConnection& connection() { return m_connection; }

 private:
  FtpConnection m_connection;
  std::vector<std::unique_ptr<FtpTransferLane>> m_lanes;
};

}  // namespace moor::ftp

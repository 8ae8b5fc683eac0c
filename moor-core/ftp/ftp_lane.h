#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/ftp/ftp_connection.h"
#include "moor-core/ftp/ftp_download.h"
#include "moor-core/parallel/transfer_lane.h"
#include "moor-core/snapshot/snapshot_source.h"

namespace moor::ftp {

// All transfers of one FTP backup (connecting the lanes, every retrieval,
// the final QUIT) must end within this time of building the lanes.
inline constexpr std::chrono::hours kFtpBackupLimit{4};

// One transfer lane: copies of the source's settings, password (wiped when
// dropped), canonical root and limits, its own control connection (opened on first
// use, except lane 0, which takes the listing session), the backup's common
// deadline and the server addresses shared by every lane (no new lookup).
// Used by one worker thread at a time.
class FtpTransferLane final : public TransferLane {
 public:
  FtpTransferLane(const FtpConnection& connection, FtpSessionPtr session,
                  std::shared_ptr<const AddressList> addresses, MonotonicInstant deadline);

  // Streams one file: connects the lane when needed, then, under the lane
  // deadline ("The FTP backup exceeded its 4-hour time limit", retryable):
  // the transfer's "started" event, the retrieval, the Metadata (MDTM time,
  // or now when the server has none or a time before 1970), the content in
  // pieces of 64 KiB hashed as they go, the end checks, "completed". Returns
  // the hexadecimal SHA-256. A failure ends the transfer as "failed" or
  // "stopped" and drops the lane's session. Worker thread.
  Result<std::string> download_file(const BatchRecord& file, std::uint64_t index, std::uint64_t count,
                                    LaneStreamWriter& writer) override;

  // QUIT under the lane deadline; a closed connection or reply 421 counts as
  // success. Nothing to do without a session.
  Result<void> close();

  [[nodiscard]] bool connected() const { return m_session != nullptr; }

 private:
  Result<std::string> stream_file(const BatchRecord& file, const std::string& remote, std::uint64_t index,
                                  std::uint64_t count, LaneStreamWriter& writer);

  FtpConnection m_source;  // without a listing session
  FtpSessionPtr m_session;
  std::shared_ptr<const AddressList> m_addresses;
  MonotonicInstant m_deadline;
};

// Builds parallel_downloads lanes (the count was validated when the source
// was opened): lane 0 takes the listing session, the deadline is now + 4 h.
// Failure: "Missing FTP listing connection" (English) when there is no
// listing session. Job thread.
Result<std::vector<std::unique_ptr<FtpTransferLane>>> prepare_ftp_lanes(FtpConnection& connection);

// A reader of one listed file outside the lanes, on a fresh session of its
// own (connect_ftp_lane without saved addresses): the retrieval starts in a
// step of 4 hours. finish() reads to the end and runs the end checks.
Result<std::unique_ptr<snapshot::SourceFileReader>> open_ftp_file_reader(const FtpConnection& connection,
                                                                         const snapshot::SourceFile& file);

// Whether a listed file still has its size and (when recorded, non-zero) its
// modification time, over a fresh session, in one 30 s step.
Result<bool> ftp_file_unchanged(const FtpConnection& connection, const snapshot::SourceFile& file);

}  // namespace moor::ftp

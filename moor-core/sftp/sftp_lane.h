#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/parallel/transfer_lane.h"
#include "moor-core/records/profile.h"
#include "moor-core/retry/retry_policy.h"
#include "moor-core/sftp/sftp_connection.h"

namespace moor::sftp {

// One transfer lane of an SFTP source: copies of the settings and the
// secret, and its own connection from its first file on. Used by one worker
// thread at a time.
class SftpLaneSession final : public TransferLane {
 public:
  explicit SftpLaneSession(const SftpConnection& job);

  // Opens the lane's own session on first use (registered with the calling
  // thread's token, in a worker the batch token; "The SFTP root changed
  // after reconnecting" when the saved settings no longer match), opens the
  // remote file and starts its transfer ("Could not open {name}" on
  // failure, the transfer then ends as "failed"), sends the Metadata from the
  // listing and the content in reads of at most 8 KiB and at most the listed
  // size ("Could not copy {path}" around a failure there), then checks that
  // the whole listed size was read and the remote file did not change,
  // completes the transfer and returns the digest of the bytes read.
  Result<std::string> download_file(const BatchRecord& file, std::uint64_t index, std::uint64_t count,
                                    LaneStreamWriter& writer) override;

 private:
  Result<void> ensure_session();

  SourceConfig m_config;
  std::optional<SecretBuffer> m_secret;
  RetryPolicy m_retry;
  std::string m_job_root;
  SftpCell m_connection;
};

// "Could not open {name}" around an error of opening a remote file; a
// cancellation passes as it is.
[[nodiscard]] Error sftp_open_error(const Error& error, std::string_view archive_path);

}  // namespace moor::sftp

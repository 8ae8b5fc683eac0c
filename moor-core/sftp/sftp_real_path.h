#pragma once

#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/sftp/sftp_connection.h"
#include "moor-core/snapshot/listing_limits.h"

namespace moor::sftp {

// The server's real path of `folder` (the SFTP realpath request), waiting at
// most the time `limits` has left: the session's blocking time-out is bounded
// by it and put back afterwards. Returns the answer's bytes unchecked (the
// answer is cut at 16 KiB). Failures: the errors of
// snapshot::listing_time_left before the request (no time left, Cancelled);
// the request's error as sftp_error makes it, where a limit that ran out is
// the session's time-out (ssh::is_ssh_session_timeout). Calling thread.
[[nodiscard]] Result<std::string> sftp_real_path(const SftpConnection& connection, std::string_view folder,
                                                 const snapshot::ListingLimits& limits);

}  // namespace moor::sftp

#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/ftp/ftp_session.h"
#include "moor-core/records/profile.h"

namespace moor::ftp {

// The opened FTP/FTPS source of one backup: the settings, the password
// (wiped when dropped), the canonical root (the server's PWD after CWD to
// the configured root; every later connection must land exactly there) and
// the listing session, which the listing uses and the first transfer lane
// takes over. Used by one thread at a time (the job thread).
struct FtpConnection {
  SourceConfig settings;
  SecretBuffer password;
  std::string canonical_root;
  FtpSessionPtr listing_session;
  // Every session of the source connects with these.
  FtpLimits limits;
};

// check_ftp_folder_path on the root, connect_ftp, then a 30 s step: CWD to
// the root ("The FTP folder is unavailable" around the failure). Calling
// thread only; cancelled through its token.
Result<FtpSessionPtr> connect_ftp_at_root(const SourceConfig& settings, const SecretBuffer& password,
                                          std::shared_ptr<const AddressList> addresses = nullptr,
                                          FtpLimits limits = {});

// The project editor's check of an FTP/FTPS source: connect_ftp_at_root
// once (no retry), then one 30 s step ("The FTP server response timed
// out"): PWD (its answer not examined) and QUIT (reply 221). Failure: the
// errors of those steps unchanged. Calling thread only; cancelled through
// its token.
Result<void> check_ftp_connection(const SourceConfig& settings, const SecretBuffer& password);

// Opens the source: attempts of connect_ftp_at_root and PWD (whose answer
// must pass check_ftp_folder_path and becomes the canonical root), under the
// shared retry rule with `label` in the retry notices. Failure: Cancelled,
// or the last attempt's error (the first one that is not retryable).
Result<FtpConnection> open_ftp_source(std::string_view label, const SourceConfig& settings,
                                      const SecretBuffer& password, FtpLimits limits = {});

// The "ftp"/"ftps" branch of opening a project's source: 1 to 16 parallel
// downloads, the settings and folder checks, then open_ftp_source with the
// label "FTP/FTPS". An absent password is the empty text.
Result<FtpConnection> open_ftp_source_checked(const SourceConfig& settings, const SecretBuffer& password,
                                              FtpLimits limits = {});

// A fresh session of an opened source (a transfer lane, a reader, a listing
// without its session): connect_ftp_at_root with the source's settings,
// password and limits over `addresses` when given (no lookup then), then a
// 30 s step: PWD, which must equal the canonical root byte for byte, else
// "The FTP folder is unavailable".
Result<FtpSessionPtr> connect_ftp_lane(const FtpConnection& connection,
                                       std::shared_ptr<const AddressList> addresses = nullptr);

}  // namespace moor::ftp

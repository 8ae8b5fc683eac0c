#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/records/profile.h"
#include "moor-core/retry/retry_policy.h"
#include "moor-core/sftp/sftp_channel.h"
#include "moor-core/ssh/ssh_sign_in.h"

namespace moor::sftp {

// The signed-in SFTP connection of a source: copies of the settings and the
// secret (wiped when dropped), the SSH session, the SFTP channel on it and
// the canonical root (the server's absolute path of the configured folder;
// every remote path is the root joined with a relative path by "/"). The
// retry policy is the shared rule (tests give it a sleep that does not
// wait). Used by one thread at a time; the source, its readers and its
// reconnects share it through an SftpCell, and a reconnect swaps the session
// and channel inside it.
struct SftpConnection {
  SourceConfig config;
  std::optional<SecretBuffer> secret;  // absent for agent sign-in
  ssh::SshSession session;
  SftpChannelPtr channel;
  std::string root;  // canonical; empty until open_sftp_root
  RetryPolicy retry;

  [[nodiscard]] const SecretBuffer* secret_ptr() const { return secret ? &*secret : nullptr; }
  // root + "/" + relative (the root alone for an empty relative path).
  [[nodiscard]] std::string remote_path(std::string_view relative) const;
};
using SftpCell = std::shared_ptr<SftpConnection>;

// The sign-in settings of an SFTP source.
[[nodiscard]] ssh::SshSignIn sftp_sign_in(const SourceConfig& config);

// Signs in (ssh::open_ssh_session) and opens the SFTP subsystem; the root is
// left empty. Errors of both steps pass through. Blocking; cancellable.
[[nodiscard]] Result<SftpConnection> connect_sftp(const SourceConfig& config, const SecretBuffer* secret,
                                                  RetryPolicy retry = {});

// The canonical root of `configured`: "Could not open the SFTP folder" around
// a failed realpath; "SFTP root must be a directory" (English) when it does
// not lead (links followed) to a folder.
[[nodiscard]] Result<std::string> open_sftp_root(const SftpConnection& connection, std::string_view configured);

// Connect, then the root, under the retry rule with `label` for the notices
// (3 attempts, 1 s and 3 s, retryable failures only, Cancelled on a Stop).
[[nodiscard]] Result<SftpCell> open_sftp_connection(std::string_view label, const SourceConfig& config,
                                                    const SecretBuffer* secret, RetryPolicy retry = {});

// Signs in again with the saved settings and resolves the saved configured
// root; the new canonical root must equal the old one component by
// component, else "The SFTP root changed after reconnecting" (and the new
// connection is closed). On success the new session and channel replace the
// old ones, which are closed. Does not retry.
Result<void> reconnect_sftp(SftpConnection& connection);

// Two canonical roots name the same folder (components compared, so "/a/b"
// equals "/a//b/").
[[nodiscard]] bool same_remote_root(std::string_view a, std::string_view b);

// --- A connection prepared before the job ------------------------------------

// The job may take over the prepared connection: the job's kind is "sftp"
// and host, port, username, host key and sign-in (method and key path) are
// unchanged.
[[nodiscard]] bool same_sftp_connection(const SourceConfig& prepared, const SourceConfig& job);

// Registers the prepared connection's socket with the calling thread's
// current token, dropping the previous registration (fails with Cancelled
// when that token is cancelled).
Result<void> reattach_session_cancel(SftpConnection& connection);

// Continues a prepared connection for a job with `job` settings: when
// same_sftp_connection holds, checks the job's parallel downloads (1 to 16)
// and root (validate_remote_folder), adopts them and opens the SFTP
// subsystem and the root on the prepared session under the retry rule
// ("Connecting over SFTP"; later attempts sign in again). Otherwise the
// prepared connection is closed and the answer is "The SFTP root changed
// after reconnecting".
[[nodiscard]] Result<SftpCell> reuse_sftp_session(SftpConnection prepared, const SourceConfig& job);

}  // namespace moor::sftp

/*
 * Builds a usable SFTP connection in two steps, sign-in with the subsystem and then the canonical
 * root, and repeats them when a connection is lost or a prepared one is taken over by a job. A
 * connection keeps its own settings and secret, so it can sign in again without its first caller.
 * Reconnecting swaps the session and channel inside the shared object, so holders of the cell see
 * the new ones. The canonical root is the check that the new session still leads to the same
 * folder.
 */
#include "moor-core/sftp/sftp_connection.h"

#include <array>
#include <vector>

#include "moor-core/cancel/cancel_token.h"
#include "moor-core/snapshot/archive_path.h"
#include "moor-core/texts/remote_texts.h"

namespace moor::sftp {
namespace {

constexpr std::size_t kMaxRealPath = 4096 * 4;

// Empty pieces are dropped, so "/a//b/" gives "a" and "b". The views point into the caller's text
// and must not outlive it.
std::vector<std::string_view> components(std::string_view path) {
  // A plain loop: clang 14 refuses std::views::split over libstdc++ 12.
  std::vector<std::string_view> out;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view piece = path.substr(0, slash);
    if (!piece.empty()) out.push_back(piece);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

std::optional<SecretBuffer> copy_secret(const SecretBuffer* secret) {
  if (secret == nullptr) return std::nullopt;
  return secret->clone();
}

Error root_changed() { return Error(texts::kSftpRootChangedAfterReconnecting); }

}  // namespace

std::string SftpConnection::remote_path(std::string_view relative) const {
  if (relative.empty()) return root;
  std::string path = root;
  // A root of "/" already ends in a slash, so "x" becomes "/x" and not "//x".
  if (path.empty() || path.back() != '/') path += '/';
  path += relative;
  return path;
}

ssh::SshSignIn sftp_sign_in(const SourceConfig& config) {
  return ssh::SshSignIn{config.host, config.port, config.username, config.host_key, config.auth};
}

bool same_remote_root(std::string_view a, std::string_view b) { return components(a) == components(b); }

Result<SftpConnection> connect_sftp(const SourceConfig& config, const SecretBuffer* secret, RetryPolicy retry) {
  ssh::SshSession session = TRY(ssh::open_ssh_session(sftp_sign_in(config), secret));
  SftpChannelPtr channel = TRY(open_sftp_channel(session));
  return SftpConnection{config, copy_secret(secret), std::move(session), std::move(channel), {}, std::move(retry)};
}

// The server resolves the configured path first, and the type check then runs on the resolved one.
// A cancel is returned without the added context, so that callers still see it as a cancel.
Result<std::string> open_sftp_root(const SftpConnection& connection, std::string_view configured) {
  std::vector<char> target(kMaxRealPath);
  const int length =
      libssh2_sftp_symlink_ex(connection.channel->raw(), configured.data(), static_cast<unsigned>(configured.size()),
                              target.data(), static_cast<unsigned>(target.size()), LIBSSH2_SFTP_REALPATH);
  if (length < 0) {
    Error cause = sftp_error(*connection.channel, length);
    if (is_cancelled_error(cause)) return cause;
    return cause.context(texts::kCouldNotOpenSftpFolder);
  }
  // The string is built from the returned length, not from a terminating zero.
  std::string root(target.data(), static_cast<std::size_t>(length));
  LIBSSH2_SFTP_ATTRIBUTES attrs{};
  const int rc = libssh2_sftp_stat_ex(connection.channel->raw(), root.data(), static_cast<unsigned>(root.size()),
                                      LIBSSH2_SFTP_STAT, &attrs);
  if (rc != 0) {
    Error cause = sftp_error(*connection.channel, rc);
    if (is_cancelled_error(cause)) return cause;
    return cause.context(texts::kCouldNotOpenSftpFolder);
  }
  // The permission bits mean something only when the server flagged them as sent; without them the
  // root is refused as not being a folder.
  if ((attrs.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) == 0 ||
      (attrs.permissions & LIBSSH2_SFTP_S_IFMT) != LIBSSH2_SFTP_S_IFDIR) {
    return Error("SFTP root must be a directory");
  }
  return root;
}

Result<SftpCell> open_sftp_connection(std::string_view label, const SourceConfig& config, const SecretBuffer* secret,
                                      RetryPolicy retry) {
  const RetryPolicy policy = retry;
  // Each attempt builds a whole new connection, so one that signed in but failed on the root is
  // dropped before the next.
  return policy.run(label, [&]() -> Result<SftpCell> {
    SftpConnection connection = TRY(connect_sftp(config, secret, retry));
    connection.root = TRY(open_sftp_root(connection, config.root));
    return std::make_shared<SftpConnection>(std::move(connection));
  });
}

// The new connection is signed in and its root compared before the old one is touched, so a
// failure leaves the old session and channel in place.
Result<void> reconnect_sftp(SftpConnection& connection) {
  SftpConnection fresh = TRY(connect_sftp(connection.config, connection.secret_ptr(), connection.retry));
  std::string root = TRY(open_sftp_root(fresh, connection.config.root));
  if (!same_remote_root(root, connection.root)) return root_changed();
  // The channel reference goes before its session is closed. A file handle still open on the old
  // channel holds its own reference until it is replaced or reset.
  connection.channel.reset();
  connection.session.close();
  connection.session = std::move(fresh.session);
  connection.channel = std::move(fresh.channel);
  return ok();
}

// The root and the number of parallel downloads are left out because reuse_sftp_session takes both
// from the job.
bool same_sftp_connection(const SourceConfig& prepared, const SourceConfig& job) {
  return job.kind == SourceKind::Sftp && job.host == prepared.host && job.port == prepared.port &&
         job.username == prepared.username && job.host_key == prepared.host_key && job.auth == prepared.auth;
}

Result<void> reattach_session_cancel(SftpConnection& connection) { return connection.session.reattach_cancel(); }

Result<SftpCell> reuse_sftp_session(SftpConnection prepared, const SourceConfig& job) {
  if (!same_sftp_connection(prepared.config, job)) {
    prepared.channel.reset();
    prepared.session.close();
    return root_changed();
  }
  // The cap comes before the cast, so a huge unsigned value cannot turn negative. It becomes 1000,
  // which is still above the allowed 16.
  TRY(snapshot::validate_parallel_downloads(
      static_cast<std::int64_t>(std::min<std::uint64_t>(job.parallel_downloads, 1000))));
  TRY(snapshot::validate_remote_folder(job.root));
  prepared.config.parallel_downloads = job.parallel_downloads;
  prepared.config.root = job.root;
  auto cell = std::make_shared<SftpConnection>(std::move(prepared));
  const RetryPolicy policy = cell->retry;
  Result<void> resumed = policy.run(texts::kConnectingOverSftp.text(), [&](unsigned attempt) -> Result<void> {
    // The first attempt uses the prepared session as it is; only a retry pays for a new sign-in.
    if (attempt > 1) TRY(ssh::reconnect_ssh_session(sftp_sign_in(cell->config), cell->secret_ptr(), cell->session));
    // Drops the channel left from the preparation or from a failed attempt, so that the new one
    // belongs to the current session.
    cell->channel.reset();
    cell->channel = TRY(open_sftp_channel(cell->session));
    cell->root = TRY(open_sftp_root(*cell, cell->config.root));
    return ok();
  });
  if (!resumed) return std::move(resumed).error();
  return cell;
}

}  // namespace moor::sftp

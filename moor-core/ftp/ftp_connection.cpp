/*
 * Opens signed-in FTP/FTPS sessions that stand in the configured root folder and makes sure later
 * ones land in the same place. The functions build on connect_ftp_at_root; open_ftp_source adds
 * the retry rule and records the server's PWD answer, which connect_ftp_lane then compares for a
 * further session.
 */
#include "moor-core/ftp/ftp_connection.h"

#include "moor-core/ftp/ftp_settings.h"
#include "moor-core/retry/retry_policy.h"
#include "moor-core/snapshot/archive_path.h"
#include "moor-core/texts/remote_texts.h"

namespace moor::ftp {

Result<FtpSessionPtr> connect_ftp_at_root(const SourceConfig& settings, const SecretBuffer& password,
                                          std::shared_ptr<const AddressList> addresses, FtpLimits limits) {
  TRY(check_ftp_folder_path(settings.root));
  FtpSessionPtr session = TRY(connect_ftp(settings, password, std::move(addresses), limits));
  Result<void> entered = run_ftp_short_step(*session, [&] { return ftp_cwd(*session, settings.root); });
  // Only a failed CWD gets the folder text; errors of connect_ftp leave above unchanged, so a
  // refused sign-in is not reported as a folder problem.
  if (!entered) return entered.error().context(texts::kFtpFolderIsUnavailable);
  return session;
}

Result<void> check_ftp_connection(const SourceConfig& settings, const SecretBuffer& password) {
  FtpSessionPtr session = TRY(connect_ftp_at_root(settings, password));
  return run_ftp_short_step(*session, [&]() -> Result<void> {
    TRY(ftp_pwd(*session));
    TRY(session->control().command("QUIT", {221}));
    return ok();
  });
}

Result<FtpConnection> open_ftp_source(std::string_view label, const SourceConfig& settings,
                                      const SecretBuffer& password, FtpLimits limits) {
  TRY(check_cancelled());
  return RetryPolicy().run(label, [&]() -> Result<FtpConnection> {
    // Each attempt starts from a new session, so nothing of a failed one carries over.
    FtpSessionPtr session = TRY(connect_ftp_at_root(settings, password, nullptr, limits));
    std::string root = TRY(run_ftp_short_step(*session, [&] { return ftp_pwd(*session); }));
    TRY(check_ftp_folder_path(root));
    return FtpConnection{settings, password.clone(), std::move(root), std::move(session), limits};
  });
}

Result<FtpConnection> open_ftp_source_checked(const SourceConfig& settings, const SecretBuffer& password,
                                              FtpLimits limits) {
  // Checked before the retry rule starts, so bad settings fail without a connection attempt.
  TRY(validate_ftp_source(settings));
  return open_ftp_source("FTP/FTPS", settings, password, limits);
}

Result<FtpSessionPtr> connect_ftp_lane(const FtpConnection& connection,
                                       std::shared_ptr<const AddressList> addresses) {
  FtpSessionPtr session =
      TRY(connect_ftp_at_root(connection.settings, connection.password, std::move(addresses), connection.limits));
  const std::string root = TRY(run_ftp_short_step(*session, [&] { return ftp_pwd(*session); }));
  // Remote paths are built from the canonical root, so a session standing elsewhere could read
  // other files than those listed.
  if (root != connection.canonical_root) return Error(texts::kFtpFolderIsUnavailable);
  return session;
}

}  // namespace moor::ftp

/*
 * Decides which secrets a project's backup needs and reads them, and checks that the SSH host keys
 * it relies on are confirmed. Both halves share one rule for whether the database has an SSH
 * connection of its own, so the keys checked and the secrets read cover the same connections. The
 * preparation checks the fingerprints inside its transaction and reads the secrets afterwards.
 */
#include "moor-desktop/backup_management/backup_secrets.h"

#include "moor-core/source/source_kinds.h"
#include "moor-core/texts/database_texts.h"
#include "moor-core/texts/remote_texts.h"
#include "moor-desktop/credentials/connection_secrets.h"
#include "moor-desktop/credentials/credential_services.h"

namespace moor::desktop {
namespace {

bool is_confirmed_fingerprint(std::string_view host_key) {
  return host_key.size() >= 7 && host_key.starts_with("SHA256:");
}

// For example, an SSH transport with use_source_ssh set gives false: the source's key and secret
// already cover that connection.
bool database_uses_own_ssh(const DatabaseConfig& database) {
  return transport_uses_ssh(database.transport) && !database.use_source_ssh;
}

// The source's secret as its kind's row keeps it; nothing for a kind that
// keeps none or an SSH agent sign-in.
Result<SecretBuffer> read_source_secret(sql::Connection& db, platform::CredentialStore& store,
                                        const Profile& profile) {
  const SourceConfig& source = profile.source;
  if (source::source_secret_need(source.kind, source.auth.method) == source::SecretNeed::None) return SecretBuffer();
  return read_source_connection_secret(db, store, source, profile.id, true);
}

Result<std::optional<SecretBuffer>> read_database_ssh_secret(sql::Connection& db, platform::CredentialStore& store,
                                                             const Profile& profile) {
  // An absent value means there is no separate SSH connection, while the empty buffer returned for
  // the agent means there is one that needs no stored secret.
  if (!profile.database || !database_uses_own_ssh(*profile.database)) return std::optional<SecretBuffer>();
  const SshAuthMethod method = profile.database->ssh.auth.method;
  switch (method) {
    case SshAuthMethod::Agent: return std::optional<SecretBuffer>(SecretBuffer());
    case SshAuthMethod::Key:
      return std::optional<SecretBuffer>(
          TRY(read_connection_secret(db, store, kDatabaseSshKeyCredentialService, profile.id, false)));
    // Unknown shares the password's service, but the last argument below is true only for
    // Password, so a missing entry is an error for Password alone.
    case SshAuthMethod::Password:
    case SshAuthMethod::Unknown: break;
  }
  return std::optional<SecretBuffer>(TRY(read_connection_secret(db, store, kDatabaseSshCredentialService, profile.id,
                                                                method == SshAuthMethod::Password)));
}

}  // namespace

Result<BackupSecrets> read_backup_secrets(sql::Connection& db, platform::CredentialStore& store,
                                          const Profile& profile) {
  BackupSecrets secrets;
  // The order decides which error is reported: the first failing read ends the function and the
  // later ones are not tried.
  secrets.source = TRY(read_source_secret(db, store, profile));
  if (profile.database) {
    secrets.database_password = TRY(read_connection_secret(db, store, kDatabaseCredentialService, profile.id, true));
    secrets.database_ssh = TRY(read_database_ssh_secret(db, store, profile));
  }
  return secrets;
}

Result<void> require_confirmed_fingerprints(const Profile& profile) {
  const bool signs_in_over_ssh = source::source_kind_row(profile.source.kind).secret.ssh_sign_in;
  // The source is checked first, so when both keys are unconfirmed the caller gets the source's
  // text.
  if (signs_in_over_ssh && !is_confirmed_fingerprint(profile.source.host_key)) {
    return Error(texts::kVerifyAndConfirmSshServerFingerprint);
  }
  if (profile.database && database_uses_own_ssh(*profile.database) &&
      !is_confirmed_fingerprint(profile.database->ssh.host_key)) {
    return Error(texts::kVerifyAndConfirmDatabaseSshServerFingerprint);
  }
  return ok();
}

}  // namespace moor::desktop

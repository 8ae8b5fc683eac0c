#pragma once

#include <optional>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/platform/credential_store.h"
#include "moor-core/records/profile.h"
#include "moor-desktop/catalog/sqlite_connection.h"

namespace moor::desktop {

// The secrets a backup job needs, read once during its preparation.
struct BackupSecrets {
  SecretBuffer source;                            // empty when the kind keeps none
  std::optional<SecretBuffer> database_ssh;       // only for a database over its own SSH
  std::optional<SecretBuffer> database_password;  // present exactly with a database
};

// Reads a project's secrets from the credential store, the accounts through
// `db`: the source secret by kind ("s3", "ftp", "ftps" (falling back to the
// FTP service's older entry), "kubernetes" and "sftp" with a password are
// required; an SFTP key's passphrase and the HTTP record may be missing;
// agent sign-in reads nothing); with a database its password (required) and,
// for a database over SSH that does not reuse the source's connection, the
// SSH secret by its sign-in method (a password is required, a key passphrase
// may be missing, the agent reads nothing). Failure: the first read's error
// ("Could not read the connection password from the system credential
// store" or the Database error). Blocks on the store; any thread.
[[nodiscard]] Result<BackupSecrets> read_backup_secrets(sql::Connection& db, platform::CredentialStore& store,
                                                        const Profile& profile);

// Every SSH host key of the project that a backup uses is confirmed as a
// "SHA256:" fingerprint: the source's for "sftp" ("Verify and confirm the
// SSH server fingerprint"), the database's own for a database over "ssh" or
// "ssh-tunnel" that does not reuse the source's connection ("Verify and
// confirm the database SSH server fingerprint"). Texts in the thread's
// language. Pure.
[[nodiscard]] Result<void> require_confirmed_fingerprints(const Profile& profile);

}  // namespace moor::desktop

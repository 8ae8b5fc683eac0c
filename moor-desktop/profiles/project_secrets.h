#pragma once

#include <optional>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/platform/credential_store.h"
#include "moor-core/records/profile.h"
#include "moor-desktop/catalog/sqlite_connection.h"

namespace moor::desktop {

// The secrets typed in the project editor (or carried by a project file).
// An absent one keeps what is stored; a present one is stored, also empty.
struct SecretInputs {
  std::optional<SecretBuffer> source;        // by kind: key, password, passphrase, HttpSecrets JSON
  std::optional<SecretBuffer> database;      // database password
  std::optional<SecretBuffer> database_ssh;  // the database's own SSH password or key passphrase
};

// All three secrets of a project as a job, a check or an export uses them.
struct ProjectSecrets {
  SecretBuffer source;
  SecretBuffer database_ssh;             // empty when not used
  std::optional<SecretBuffer> database;  // present exactly when the project has a database
};

// The rule of a secret that belongs to its account (the S3 secret key): a
// typed secret passes its kind's check; without one, the stored project of
// the same kind and account keeps its secret; otherwise the kind's check of
// an empty secret names what to type ("Enter the secret access key for this
// S3 connection"). Only for a kind whose secret has `same_account`.
[[nodiscard]] Result<void> check_account_secret(const std::optional<Profile>& stored, const SourceConfig& edited,
                                                const std::optional<SecretBuffer>& typed);

// The HttpSecrets JSON text to store for an "http" source (empty while
// Basic and cookies are both off): the stored record (read when the project
// id is not empty) merged with the typed one by prepare_http_secrets.
// Failures: the credential store read, "Could not read the HTTP profile
// credentials", the credential build errors.
[[nodiscard]] Result<SecretBuffer> http_secrets_to_store(sql::Connection& db, platform::CredentialStore& store,
                                                         std::string_view project_id, const SourceConfig& source,
                                                         const std::optional<SecretBuffer>& typed);

// The source secret to use: for "http" the record to store; for "s3" the
// account rule (check_account_secret) first; a typed secret once its kind's
// check passes ("kubernetes": at least 12 characters, "The archive password
// must contain at least 12 characters"); else the stored one of an existing
// project (a missing one is "Could not read the connection password from
// the system credential store" for "s3", "ftp", "ftps", "kubernetes" and
// password "sftp"; empty for other "sftp" methods; nothing read for the
// agent), "ftps" falling back to the older "ftp" entry when asked; else
// empty. Caller holds the catalog connection or a read-only one of its own.
[[nodiscard]] Result<SecretBuffer> resolve_source_secret(sql::Connection& db, platform::CredentialStore& store,
                                                         std::string_view project_id, const SourceConfig& source,
                                                         const std::optional<SecretBuffer>& typed,
                                                         bool ftps_fallback);

// Whether the stored project's kind reads the service earlier versions kept
// its secret under (the FTP entry of an "ftps" project): the
// `ftps_fallback` of the readers here. False without a stored project.
[[nodiscard]] bool reads_earlier_secret_service(const std::optional<Profile>& stored);

// resolve_source_secret, then the database password (typed, else stored,
// required) and the database's own SSH secret (typed, else by its method:
// "key" stored or empty, "password" stored and required, "agent" empty).
[[nodiscard]] Result<ProjectSecrets> read_database_secrets(sql::Connection& db, platform::CredentialStore& store,
                                                           const Profile& profile, const SecretInputs& typed,
                                                           bool ftps_fallback);

}  // namespace moor::desktop

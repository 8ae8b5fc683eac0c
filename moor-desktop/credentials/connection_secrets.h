#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/platform/credential_store.h"
#include "moor-core/records/profile.h"
#include "moor-desktop/catalog/sqlite_connection.h"
#include "moor-desktop/credentials/pending_secret_changes.h"

namespace moor::desktop {

// Connection secrets live in the system credential store, never in the
// catalog; `profile_credentials` records per project and service which
// account holds the secret now. Accounts written here are the project id,
// "/" and a fresh random UUID; earlier versions used the project id alone,
// and such entries are still read and deleted.
//
// Every function that takes a connection runs under the catalog connection
// lock held by its caller (or on a read-only connection of the caller's
// own). Credential store calls block on the store and cannot be cancelled.

// The account recorded for (project, service), or nothing.
// Failure: the Database error.
[[nodiscard]] Result<std::optional<std::string>> find_credential_account(sql::Connection& db,
                                                                         std::string_view service,
                                                                         std::string_view project_id);

// A fresh account name for a project: project id, "/", a random UUID.
[[nodiscard]] std::string new_credential_account(std::string_view project_id);

// Writes `secret` under (service, fresh account), adds the pair (new entry,
// replaced entry) to `pending` and records the new account. Failures: "Could
// not save the connection password to the system credential store" over the
// store's error (nothing recorded, nothing pending), a store that no one
// answers for explained in between (what to start or install); the Database error of
// the lookup or of recording (the new entry then stays pending and goes with
// the discard). Run inside the save's catalog transaction.
[[nodiscard]] Result<void> store_connection_secret(PendingSecretChanges& pending, sql::Connection& db,
                                                   std::string_view service, std::string_view project_id,
                                                   const SecretBuffer& secret);

// The secret of (project, service): the recorded account's entry, or the
// entry under the project id when no account is recorded; with a fallback
// service, no recorded account and no such entry, the fallback service's
// entry under the project id. A missing entry reads as empty unless
// `required`. Failures: the Database error of the lookup; "Could not read the
// connection password from the system credential store" over the store's
// error, or alone for a missing required secret.
[[nodiscard]] Result<SecretBuffer> read_connection_secret(sql::Connection& db, platform::CredentialStore& store,
                                                          std::string_view service, std::string_view project_id,
                                                          bool required,
                                                          std::optional<std::string_view> fallback_service = {});

// Whether secrets can be saved at all: fails only when no store answers
// (platform::credential_store_unreachable), with "Connection passwords
// cannot be saved now" over the explanation of the missing store (what to
// start or install) over the system's text. Any other answer of the store
// passes: a save reports it with its own text. No secret is read or
// written; blocks for one round trip to the store.
[[nodiscard]] Result<void> probe_credential_store(platform::CredentialStore& store);

// read_connection_secret of a project's source secret: under the service its
// kind's row names (the key service for an SSH key sign-in), required when
// the row says the source needs it, falling back to the kind's earlier
// service (the FTP entry of "ftps") when `with_earlier`. The caller has made
// sure the source keeps a secret.
[[nodiscard]] Result<SecretBuffer> read_source_connection_secret(sql::Connection& db,
                                                                 platform::CredentialStore& store,
                                                                 const SourceConfig& source,
                                                                 std::string_view project_id, bool with_earlier);

// Deletes one entry; a missing entry counts as deleted. Failure: the store's error.
[[nodiscard]] Result<void> delete_secret_entry(platform::CredentialStore& store,
                                               const platform::CredentialEntry& entry);

// Deletes every secret of a project: the recorded entries, then the entries
// of `legacy_services` (legacy_secret_services) under the project id alone,
// then the project's rows of `profile_credentials`. The first store failure
// other than a missing entry stops it with the store's error before any row
// is removed, so a retry still knows the accounts. Failure also: the
// Database error.
[[nodiscard]] Result<void> delete_profile_secrets(sql::Connection& db, platform::CredentialStore& store,
                                                  std::string_view project_id,
                                                  const std::vector<std::string>& legacy_services);

// The secret-handling frame of a project save: inside one catalog
// transaction runs body(PendingSecretChanges&) -> Result<void> (which stores
// the secrets with store_connection_secret and writes the rows), commits,
// and only then deletes the replaced entries. Any failure, the commit's
// included, rolls the transaction back and deletes the new entries, so the
// accounts the catalog names always exist in the store.
template <class Body>
[[nodiscard]] Result<void> save_with_connection_secrets(sql::Connection& db,
                                                        std::shared_ptr<platform::CredentialStore> store,
                                                        Body&& body) {
  PendingSecretChanges pending(std::move(store));
  {
    sql::Transaction tx = TRY(db.begin());
    TRY(body(pending));
    TRY(tx.commit());
  }
  pending.commit();
  return ok();
}

}  // namespace moor::desktop

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/records/profile.h"
#include "moor-desktop/catalog/sqlite_connection.h"

namespace moor::desktop {

// Every project, in the order the projects were first stored, adjusted as by
// adjust_loaded_profile. Caller holds the catalog connection. Failure: the
// Database error; a document that does not decode fails the whole list.
[[nodiscard]] Result<std::vector<Profile>> list_profiles(sql::Connection& db);

// One project, adjusted, or nothing when no row has the id. Caller holds the
// catalog connection. Failure: the Database error or the decoding error.
[[nodiscard]] Result<std::optional<Profile>> load_profile(sql::Connection& db, std::string_view profile_id);

// Whether the id is a deleted project's: deleting a project keeps its id in
// deleted_profiles for good. Caller holds the catalog connection. Failure:
// the Database error.
[[nodiscard]] Result<bool> is_profile_deleted(sql::Connection& db, std::string_view profile_id);

// How a stored project reads back: a "local" project (a removed kind that
// older catalogs may still hold) stays as stored; any
// other one has its connection locked when it has an archive (or its
// document says so), and an "http" project never carries a database part.
[[nodiscard]] Profile adjust_loaded_profile(Profile profile, bool has_archive);

// Inserts the project's row, or replaces the document of the row with its
// id. The caller writes the document with write_profile_json. Caller holds
// the catalog connection. Failure: the Database error.
[[nodiscard]] Result<void> upsert_profile_row(sql::Connection& db, std::string_view profile_id,
                                              std::string_view profile_json);

// Whether the stored project's connection-type lock carries over to the new
// settings (true: keep connection_locked set on them). The lock applies to a
// stored, locked project whose kind is not "local"; changing its source kind
// then fails with "The connection type is locked after the first successful
// connection" in the thread's language.
[[nodiscard]] Result<bool> check_connection_type_lock(const std::optional<Profile>& stored, const Profile& updated);

// Sets connection_locked in the stored document of the project, only while
// its stored source kind is still `kind` (a kind changed meanwhile leaves the
// row alone, without an error). Caller holds the catalog connection.
// Failure: the Database error.
[[nodiscard]] Result<void> lock_connection_type(sql::Connection& db, std::string_view profile_id,
                                                const StoredKind<SourceKind>& kind);

// Whether a source of this kind (and SSH authentication method) keeps a
// connection secret in the credential store, as its kind's row says: "s3",
// "ftp", "ftps", "kubernetes", and "sftp" unless it signs in through the
// agent. "http" keeps its secrets in a record of its own.
[[nodiscard]] bool source_keeps_secret(SourceKind kind, SshAuthMethod ssh_method);
// The typed secret when the source keeps one, else null. The answer points
// into `secret`, so a temporary is refused.
[[nodiscard]] const SecretBuffer* secret_for_source(const std::optional<SecretBuffer>& secret, SourceKind kind,
                                                    SshAuthMethod ssh_method);
const SecretBuffer* secret_for_source(std::optional<SecretBuffer>&& secret, SourceKind kind,
                                      SshAuthMethod ssh_method) = delete;

}  // namespace moor::desktop

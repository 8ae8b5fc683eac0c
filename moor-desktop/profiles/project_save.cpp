/*
 * Checks a project and writes it together with its typed secrets as one unit. Name, settings and
 * id are checked first; the rest runs while the catalog connection is held, because it compares
 * the project with its stored form. save_with_connection_secrets then gets a callback that stores
 * the secrets, the project row and the attachment rows in that order. Only after that has
 * succeeded is the browsing session offered for parking.
 */
#include "moor-desktop/profiles/project_save.h"

#include "moor-core/source/source_kinds.h"
#include "moor-core/texts/project_texts.h"
#include "moor-desktop/catalog/desktop_catalog.h"
#include "moor-desktop/catalog/profile_rows.h"
#include "moor-desktop/credentials/connection_secrets.h"
#include "moor-desktop/credentials/credential_services.h"
#include "moor-desktop/profiles/attachment_files.h"
#include "moor-desktop/profiles/project_settings.h"
#include "moor-desktop/profiles/session_parking.h"

namespace moor::desktop {
namespace {

// The crawl's sign-in document is kept only while its settings ask for it.
bool http_switches_on(const SourceConfig& source) {
  return source::source_kind_row(source.kind).secret.sign_in_document &&
         (source.http.basic_auth || source.http.use_cookies);
}

// Every secret the save writes, by service, in the order they are written.
Result<void> store_typed_secrets(PendingSecretChanges& pending, sql::Connection& db, const Profile& profile,
                                 const std::optional<Profile>& stored, const SecretInputs& secrets) {
  platform::CredentialStore& store = pending.store();
  const SourceConfig& source = profile.source;
  if (http_switches_on(source)) {
    // The text to store is worked out from the typed input and what the store already holds, so
    // this can fail before anything is written for the service.
    const SecretBuffer text = TRY(http_secrets_to_store(db, store, profile.id, source, secrets.source));
    TRY(store_connection_secret(pending, db, kHttpCredentialService, profile.id, text));
  } else if (stored && http_switches_on(stored->source)) {
    // Switched off or moved away from HTTP: the stored credentials are emptied.
    TRY(store_connection_secret(pending, db, kHttpCredentialService, profile.id, SecretBuffer()));
  }
  // A null result means there is nothing to write for this kind and sign-in method, and a secret
  // already stored is left alone. With Agent sign-in a typed password is dropped here.
  if (const SecretBuffer* kept = secret_for_source(secrets.source, source.kind, source.auth.method)) {
    TRY(store_connection_secret(pending, db,
                                source_credential_service(source.kind, source.auth.method == SshAuthMethod::Key),
                                profile.id, *kept));
  }
  if (!profile.database) return ok();
  const DatabaseConfig& database = *profile.database;
  if (secrets.database) {
    TRY(store_connection_secret(pending, db, kDatabaseCredentialService, profile.id, *secrets.database));
  }
  // The SSH secret is written only for a database with its own SSH connection. It is skipped when
  // the transport has no SSH, when the source's connection is reused, and when the agent signs in.
  // Key and password have separate services.
  if (secrets.database_ssh && transport_uses_ssh(database.transport) && !database.use_source_ssh &&
      database.ssh.auth.method != SshAuthMethod::Agent) {
    const std::string_view service = database.ssh.auth.method == SshAuthMethod::Key ? kDatabaseSshKeyCredentialService
                                                                                    : kDatabaseSshCredentialService;
    TRY(store_connection_secret(pending, db, service, profile.id, *secrets.database_ssh));
  }
  return ok();
}

}  // namespace

Result<std::string> save_profile_with_secrets(DesktopCatalog& catalog,
                                              std::shared_ptr<platform::CredentialStore> store, Profile profile,
                                              SecretInputs secrets, std::optional<Uuid> browsing_session) {
  // Taken before an id is assigned: for a new project this stays empty, while profile.id becomes
  // the random UUID.
  const std::string saved_with_id = profile.id;  // a browsing session was opened under this id
  TRY(validate_project_name_and_domain(profile));
  TRY(validate_project_settings(profile, catalog.local_sources_admitted()));
  if (profile.id.empty()) {
    profile.id = Uuid::random().to_string();
  } else {
    // Parsed only for its error. The text is not rewritten, so an id in braces stays in braces and
    // still matches its stored row.
    TRY(Uuid::parse(profile.id));
  }
  const std::filesystem::path& data_folder = catalog.data_folder();
  return catalog.with_connection([&](sql::Connection& db) -> Result<std::string> {
    // A deleted project's id stays deleted: a save under it (an editor left
    // open on it) must not bring the project back without its secrets.
    if (TRY(is_profile_deleted(db, profile.id))) return Error(texts::kProjectNotFound);
    // Empty for a new project; the lock, the account rule and the HTTP switch-off below all
    // compare with it.
    const std::optional<Profile> stored = TRY(load_profile(db, profile.id));
    if (TRY(check_connection_type_lock(stored, profile))) profile.connection_locked = true;
    const source::SourceSecretPolicy& secret_policy = source::source_kind_row(profile.source.kind).secret;
    // The first matching rule wins: a kind with `same_account` is judged against the stored
    // project, and `check` is used only for kinds without it. A kind with neither has no secret
    // rule here.
    if (secret_policy.same_account != nullptr) {
      TRY(check_account_secret(stored, profile.source, secrets.source));
    } else if (secret_policy.check != nullptr) {
      // A secret of the project itself is checked also when the stored one is kept.
      const SecretBuffer secret =
          TRY(resolve_source_secret(db, *store, profile.id, profile.source, secrets.source, false));
      TRY(secret_policy.check(secret.view()));
    }
    // Made after connection_locked is set, so the lock is part of the document, and before any
    // secret is written, so a failure here leaves the store untouched.
    const std::string document = TRY(write_profile_json(profile));
    // Everything is captured by reference, which holds because the callback is used only within
    // this call.
    auto write_rows = [&](PendingSecretChanges& pending) -> Result<void> {
      TRY(store_typed_secrets(pending, db, profile, stored, secrets));
      TRY(upsert_profile_row(db, profile.id, document));
      return record_project_attachments(db, data_folder, profile);
    };
    Result<void> saved = save_with_connection_secrets(db, store, write_rows);
    if (!saved) return std::move(saved).error();
    // Receives both the id the session was opened under and the profile with its final id; for a
    // new project the two differ.
    park_browsing_session(catalog, browsing_session, saved_with_id, profile, secrets.source);
    return profile.id;
  });
}

}  // namespace moor::desktop

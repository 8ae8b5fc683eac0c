/*
 * Tests an edited project's connections, previews a crawl of its site and passes its save on. The
 * check and the preview share one pattern: a short callback on the catalog connection gathers the
 * secrets, the network work runs after that callback has returned, and network errors are turned
 * into job errors. The connection check then goes back to the catalog to lock the connection type,
 * which it reaches only when the steps before it succeeded.
 */
#include "moor-desktop/backup_management/project_check.h"

#include "moor-core/database/direct/local_check.h"
#include "moor-core/database/remote/remote_check.h"
#include "moor-core/database/tunnel/db_tunnel.h"
#include "moor-core/source/source_check.h"
#include "moor-core/source/source_kinds.h"
#include "moor-core/storage/disk_full.h"
#include "moor-core/texts/project_texts.h"
#include "moor-core/web/http_credentials.h"
#include "moor-desktop/backup_management/backup_dispatch.h"
#include "moor-desktop/backup_management/backup_secrets.h"
#include "moor-desktop/catalog/desktop_catalog.h"
#include "moor-desktop/catalog/profile_rows.h"
#include "moor-desktop/profiles/project_save.h"
#include "moor-desktop/profiles/project_settings.h"

namespace moor::desktop {
namespace {

// `profile.database` must be set: it is dereferenced untested, and the caller tests it. The
// password and the SSH secret are views into `secrets`, which has to outlive the call. A missing
// password is passed on as an empty view.
Result<void> check_database(const Profile& profile, const ProjectSecrets& secrets) {
  const DatabaseConfig& database = *profile.database;
  const std::string_view password = secrets.database ? secrets.database->view() : std::string_view();
  // When the database shares the source's SSH login, its secret is the source's own and
  // `database_ssh` is not read.
  const std::string_view ssh_secret = database.use_source_ssh ? secrets.source.view() : secrets.database_ssh.view();
  switch (database.transport) {
    case DatabaseTransport::Direct: return database::check_database_direct(database, password);
    case DatabaseTransport::SshTunnel:
      return database::check_database_through_tunnel(database, database_ssh_config(database, profile.source),
                                                     ssh_secret, password, database::ssh_tunnel_opener());
    case DatabaseTransport::Ssh:
    case DatabaseTransport::Unknown: break;  // checked over SSH here; the backup's dump step refuses it
  }
  return database::check_database_over_ssh(database, database_ssh_config(database, profile.source), ssh_secret,
                                           password);
}

source::SourceCheckSteps source_check_steps(const ProjectCheckOptions& options) {
  source::SourceCheckSteps steps;
  // The client settings are copied into the closure, so the returned steps don't depend on the
  // lifetime of `options`.
  steps.http_check = [client = options.http_client](const SourceConfig& source,
                                                    const SecretBuffer* secret) -> Result<void> {
    // A null and an empty secret both become nullopt, so the credentials code is told there is no
    // secret rather than given an empty one.
    const std::optional<std::string_view> stored =
        secret != nullptr && !secret->empty() ? std::optional<std::string_view>(secret->view()) : std::nullopt;
    auto credentials =
        std::make_shared<const web::HttpCredentials>(TRY(web::http_credentials_for_source(source, stored)));
    return web::check_http_connection(source.root, source.http, std::move(credentials), client);
  };
  steps.s3_client = options.s3_client;
  return steps;
}

}  // namespace

Result<void> check_project_connection(DesktopCatalog& catalog, platform::CredentialStore& store, Profile edited,
                                      const SecretInputs& typed, const ProjectCheckOptions& options) {
  TRY(validate_project_settings(edited, catalog.local_sources_admitted()));
  TRY(require_confirmed_fingerprints(edited));

  // TRY leaves only the callback, so its error comes out in `secrets` and is tested below. The
  // type lock is compared before the secrets are read: a stored SFTP project that is already
  // locked and now edited to FTP is refused without reading them.
  auto secrets = catalog.with_connection([&](sql::Connection& db) -> Result<ProjectSecrets> {
    std::optional<Profile> stored = TRY(load_profile(db, edited.id));
    TRY(check_connection_type_lock(stored, edited));
    return read_database_secrets(db, store, edited, typed, reads_earlier_secret_service(stored));
  });
  if (!secrets) return std::move(secrets).error();

  // A kind without a connection test of its own (database-only, local) has
  // only its database tested; the settings checks refused unknown kinds.
  if (source::source_kind_row(edited.source.kind).check != nullptr) {
    if (auto checked = source::check_source_connection(edited.source, &secrets->source, source_check_steps(options));
        !checked) {
      return storage::job_error(checked.error());
    }
  }
  // A failed source check has already returned, so the database is tested only behind a source
  // that passed or has no test.
  if (edited.database) {
    if (auto checked = check_database(edited, *secrets); !checked) return storage::job_error(checked.error());
  }
  // A second visit to the catalog, because the network steps ran without holding the connection.
  // The tested kind is passed along since the stored row may have changed meanwhile. A failure
  // here fails the whole check, even though the connections worked.
  return catalog.with_connection(
      [&](sql::Connection& db) -> Result<void> { return lock_connection_type(db, edited.id, edited.source.kind); });
}

Result<web::CrawlPreview> preview_crawl(DesktopCatalog& catalog, platform::CredentialStore& store,
                                        std::string_view project_id, const SourceConfig& edited,
                                        const std::optional<SecretBuffer>& typed_http_secrets,
                                        const ProjectCheckOptions& options) {
  // An address of 4096 bytes passes and one of 4097 is refused, before the secrets are read.
  if (edited.root.size() > kMaxRootBytes) return Error(texts::kConnectionPathIsTooLong);
  auto merged = catalog.with_connection([&](sql::Connection& db) -> Result<SecretBuffer> {
    return http_secrets_to_store(db, store, project_id, edited, typed_http_secrets);
  });
  if (!merged) return storage::job_error(merged.error());
  auto credentials =
      web::http_credentials_for_source(edited, merged->empty() ? std::nullopt
                                                               : std::optional<std::string_view>(merged->view()));
  if (!credentials) return storage::job_error(credentials.error());
  auto preview = web::preview_http_site(edited.root, edited.http,
                                        std::make_shared<const web::HttpCredentials>(std::move(*credentials)),
                                        options.http_client);
  if (!preview) return storage::job_error(preview.error());
  return preview;
}

Result<std::string> save_project(DesktopCatalog& catalog, std::shared_ptr<platform::CredentialStore> store,
                                 Profile edited, SecretInputs typed, std::optional<Uuid> browsing_session) {
  return save_profile_with_secrets(catalog, std::move(store), std::move(edited), std::move(typed), browsing_session);
}

}  // namespace moor::desktop

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/json/uuid.h"
#include "moor-core/platform/credential_store.h"
#include "moor-core/records/profile.h"
#include "moor-core/s3/s3_client.h"
#include "moor-core/web/crawl/site_backup.h"
#include "moor-core/web/download/http_client.h"
#include "moor-desktop/profiles/project_secrets.h"

// The project editor's service calls: test the edited project's connection,
// preview a site crawl, and save the project. Each runs on a background
// operation thread with that thread's cancel token and interface language,
// and answers with the value or an error whose text is ready to show. The
// catalog connection is held only while the catalog is read or written.
namespace moor::desktop {

class DesktopCatalog;

// Options of the connection check and the preview; callers keep the
// defaults (tests pass their own CA for the HTTPS site or the S3 server).
struct ProjectCheckOptions {
  web::HttpClientSettings http_client;
  s3::S3ClientTuning s3_client;
};

// Checks the edited project before it is saved, in this order: the settings
// check, confirmed SSH fingerprints, the stored project's connection-type
// lock, the secrets (typed, else stored; the "ftps" entry falls back to the
// older "ftp" one for a stored FTPS project), the source connection (none
// for "local" and "database"), the database by its transport, and finally
// locks the stored project's connection type when its kind is the tested
// one. Failures of the two network steps come as storage::job_error (the
// fixed disk-full error when the disk was full); the others as they are.
[[nodiscard]] Result<void> check_project_connection(DesktopCatalog& catalog, platform::CredentialStore& store,
                                                    Profile edited, const SecretInputs& typed,
                                                    const ProjectCheckOptions& options = {});

// A crawl in preview mode of the edited HTTP settings, signed with the typed
// HTTP secrets merged with the stored ones of `project_id`. A start address
// over 4096 bytes: "The connection path is too long". Secrets are wiped on
// every path.
[[nodiscard]] Result<web::CrawlPreview> preview_crawl(DesktopCatalog& catalog, platform::CredentialStore& store,
                                                      std::string_view project_id, const SourceConfig& edited,
                                                      const std::optional<SecretBuffer>& typed_http_secrets,
                                                      const ProjectCheckOptions& options = {});

// The editor's save: save_profile_with_secrets, its error as it is (the
// window shows it with its causes). Returns the saved project's id; the typed secrets are
// wiped on every path.
[[nodiscard]] Result<std::string> save_project(DesktopCatalog& catalog,
                                               std::shared_ptr<platform::CredentialStore> store, Profile edited,
                                               SecretInputs typed, std::optional<Uuid> browsing_session = {});

}  // namespace moor::desktop

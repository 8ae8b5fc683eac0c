#pragma once

#include <memory>
#include <optional>
#include <string>

#include "moor-core/cancel/cancel_token.h"
#include "moor-core/json/uuid.h"
#include "moor-core/platform/credential_store.h"
#include "moor-core/s3/s3_client.h"
#include "moor-desktop/catalog/desktop_catalog.h"
#include "quillmoor/app/editor_conversion.h"
#include "quillmoor/app/message.h"

// The workers of the project editor's operations. Each runs on the
// operation thread (language already set) with copies of what it needs and
// answers its one result message; errors come back as their full text.
namespace quillmoor {

using CatalogPtr = std::shared_ptr<moor::desktop::DesktopCatalog>;
using StorePtr = std::shared_ptr<moor::platform::CredentialStore>;

// "Saving project" (save_project, then the overview) or "Testing connection"
// (check_project_connection with the S3 client settings `s3_client`, then
// the overview).
[[nodiscard]] Message submit_project_worker(CatalogPtr catalog, StorePtr store, ProjectDraft draft, bool save,
                                            std::optional<moor::Uuid> browse_session,
                                            const moor::s3::S3ClientTuning& s3_client);

// The crawl preview of the edited HTTP settings.
[[nodiscard]] Message crawl_preview_worker(CatalogPtr catalog, StorePtr store, std::string project_id,
                                           moor::SourceConfig source, std::optional<moor::SecretBuffer> http_secrets,
                                           moor::CancelTokenPtr token, moor::Uuid request_id);

// Asks the credential store whether it answers (probe_credential_store):
// CredentialStoreChecked with the problem's text when it does not.
[[nodiscard]] Message credential_store_check_worker(StorePtr store);

// The SSH server's host key fingerprint.
[[nodiscard]] Message fingerprint_worker(SshTarget target, std::string host, std::uint16_t port,
                                         moor::CancelTokenPtr token, moor::Uuid request_id);

// What a folder read needs.
struct BrowseRequest {
  CatalogPtr catalog;
  StorePtr store;
  std::string project_id;
  moor::SourceConfig source;
  std::optional<moor::SecretBuffer> secret;
  std::optional<std::string> folder;
  std::optional<moor::Uuid> reuse_session;  // none: open a new session first
};
// Lists the folder in the reused session, or opens one and lists it there.
// A failed read in an open session comes back as a listing with its error.
[[nodiscard]] Message browse_worker(BrowseRequest request, moor::CancelTokenPtr token, moor::Uuid request_id);

}  // namespace quillmoor

#pragma once

#include <memory>
#include <optional>
#include <string>

#include "moor-core/base/result.h"
#include "moor-core/json/uuid.h"
#include "moor-core/platform/credential_store.h"
#include "moor-core/records/profile.h"
#include "moor-desktop/profiles/project_secrets.h"

namespace moor::desktop {

class DesktopCatalog;

// The one road by which a project is written (the editor's save and the
// project file import). Checks before anything is locked: the name and
// domain, the connection settings (validate_project_settings, "local" only
// where the catalog admits it), the id (empty: a new random UUID; otherwise the
// UUID parser's error, a valid id kept as given). Then, holding the catalog
// connection: the stored project and its connection-type lock; the S3 key
// rule; the Kubernetes archive password (at least 12 characters); and in one
// transaction the typed secrets, each under its service and a fresh account
// (HTTP credentials merged with the stored ones), the project row and its
// attachment rows. The replaced secrets are deleted only after the commit;
// on any failure the new ones are deleted and the catalog is unchanged, so
// the store holds what it held before. Returns the saved project's id.
// After the commit, the editor's folder-browsing session `browsing_session`
// may be parked for the project's next backup (park_browsing_session).
// Operation thread.
[[nodiscard]] Result<std::string> save_profile_with_secrets(DesktopCatalog& catalog,
                                                            std::shared_ptr<platform::CredentialStore> store,
                                                            Profile profile, SecretInputs secrets,
                                                            std::optional<Uuid> browsing_session = {});

}  // namespace moor::desktop

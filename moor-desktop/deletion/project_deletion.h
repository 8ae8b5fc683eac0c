#pragma once

#include <filesystem>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/platform/credential_store.h"

namespace moor::desktop {

class DesktopCatalog;

// The user's deletion of a project with every archive it has: the operation
// permit ("Wait for the current operation to finish"), the finished start-up
// recovery ("Wait for Дорби to finish checking incomplete jobs"), the
// catalog connection for the whole run. Then: the project ("Project not
// found"); its archives (recorded ones newest first, then the files of its
// backup jobs the catalog never recorded); every archive's ownership proved
// before anything is deleted; deletion in passes that defer archives another
// archive still needs ("Could not delete every archive for this project.
// Backups deleted · {}" over the failure; "Another backup depends on this
// archive." when a pass deletes nothing); the HTTP checkpoint; then in one
// transaction the imported files ("Could not remove the project's imported
// files"), the secrets in `store` ("Could not remove the project's passwords
// from the system credential store"), the tombstone and the project's rows;
// finally a remote session parked for the project is closed.
// What was deleted before a failure stays deleted. Operation thread.
[[nodiscard]] Result<void> delete_project(DesktopCatalog& catalog, platform::CredentialStore& store,
                                          std::string_view profile_id);

}  // namespace moor::desktop

#pragma once

#include <memory>

#include "moor-core/platform/credential_store.h"
#include "moor-desktop/backup_management/backup_steps.h"

namespace moor::desktop {

// The steps a backup job uses in the program: this credential store,
// retention by the project's policy, and the database dump by its transport
// ("direct", "ssh-tunnel", anything else over SSH). The site crawl and the S3
// download stay empty until their steps exist (their jobs fail with "Source
// protocol not implemented in this version").
[[nodiscard]] BackupSteps default_backup_steps(std::shared_ptr<platform::CredentialStore> store);

}  // namespace moor::desktop

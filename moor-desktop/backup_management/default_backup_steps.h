#pragma once

#include <memory>

#include "moor-core/platform/credential_store.h"
#include "moor-core/s3/s3_client.h"
#include "moor-desktop/backup_management/backup_steps.h"

namespace moor::desktop {

// The steps a backup job uses in the program: this credential store,
// retention by the project's policy, the database dump by its transport
// ("direct", "ssh-tunnel", anything else over SSH), the site crawl into the
// project's resumable workspace and the S3 bucket download with the client
// settings `s3_client` (the product's defaults; tests add their server's
// authority).
[[nodiscard]] BackupSteps default_backup_steps(std::shared_ptr<platform::CredentialStore> store,
                                               const s3::S3ClientTuning& s3_client = {});

}  // namespace moor::desktop

#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/platform/credential_store.h"
#include "moor-core/records/profile.h"

namespace moor::desktop {

class DesktopCatalog;

// The shortest passphrase of a project file, in code points.
inline constexpr std::size_t kMinProjectFilePassphrase = 12;
// The largest project file read on import.
inline constexpr std::uint64_t kMaxProjectFileBytes = 26214400;

// Writes a project with its secrets and attached key and certificate files
// as an age file (one passphrase recipient, work factor 18) to
// `destination`, through a staging file in its folder that replaces the
// destination only when complete. Failures (thread's language): "The
// project file password must contain at least 12 characters" (before the
// catalog is touched); the poisoned lock; "Project not found"; the
// Kubernetes and "local" refusals; the secret reads; the attachment reads;
// "The project file is too large"; "Could not create the export file" and
// "Could not save the export file" over the system error; the write error.
// The catalog is held only while the project and its secrets are read.
// Operation thread.
[[nodiscard]] Result<void> export_project_file(DesktopCatalog& catalog, platform::CredentialStore& store,
                                               std::string_view profile_id, const std::filesystem::path& destination,
                                               SecretBuffer passphrase);

// What an import made.
struct ImportedProject {
  std::string profile_id;
  bool uses_ssh_agent = false;  // the new project signs in through the SSH agent
};

// Reads a project file and saves it as a new project (new id, its own
// import folder for the attached files), in this order of refusals:
// "Could not open the project file" (not a regular file within 25 MiB);
// "Invalid project file format" (not age); "The project file must be
// password-protected"; "Could not open the project file. Check the password
// and file integrity" (wrong passphrase, work factor over 18); "The
// encrypted project file is damaged"; "The project file is too large";
// "Invalid project file"; then the document checks (version, Kubernetes,
// database details, attachments) and the save's own refusals. A failed
// import leaves the catalog, the credential store and the data folder as they
// were (an empty `project-files` may remain). Operation thread.
[[nodiscard]] Result<ImportedProject> import_project_file(DesktopCatalog& catalog,
                                                          std::shared_ptr<platform::CredentialStore> store,
                                                          const std::filesystem::path& path, SecretBuffer passphrase);

// True when the project signs in through the SSH agent: an "sftp" source
// with method "agent", or a database over its own SSH connection with it.
[[nodiscard]] bool uses_ssh_agent(const Profile& profile);

}  // namespace moor::desktop

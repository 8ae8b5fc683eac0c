#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "moor-core/base/secret_buffer.h"
#include "moor-core/platform/credential_store.h"
#include "moor-desktop/backup_schedule/backup_schedule.h"
#include "moor-desktop/catalog/desktop_catalog.h"
#include "quillmoor/app/archive_state.h"
#include "quillmoor/app/operation_outcome.h"

// The workers of the archive, schedule, retention and archive-folder
// operations. Each runs on its operation thread with the thread's language
// already set, calls the backup service synchronously and answers one
// result: the outcome, or the error's text in that language.
namespace quillmoor {

using SharedCatalog = std::shared_ptr<moor::desktop::DesktopCatalog>;

// One page of a project's archives from the cursor (none: the newest).
[[nodiscard]] moor::Result<ArchivePage> archive_page_worker(const SharedCatalog& catalog,
                                                            const std::string& project_id,
                                                            const std::optional<ArchiveCursor>& cursor);
// Pins or unpins one archive. Ok: ArchivePinned.
[[nodiscard]] OperationResult pin_archive_worker(const SharedCatalog& catalog, const std::string& archive_id,
                                                 bool pinned);
// Deletes an archive, or a project with its archives and the secrets in
// `store`. Ok: Deleted with the target.
[[nodiscard]] OperationResult delete_worker(const SharedCatalog& catalog,
                                            const std::shared_ptr<moor::platform::CredentialStore>& store,
                                            const DeleteTarget& target);
// Whether the archive dialog must ask for a password (a restore when a
// destination is given). Ok: ArchiveHeaderRead with the request.
[[nodiscard]] OperationResult archive_header_worker(const std::string& archive_path,
                                                    const std::optional<std::string>& destination);
// The verify (no destination) or restore job, then the overview. Ok:
// ArchiveJobFinished. A failed job reads as its text with the disk-full
// hint.
[[nodiscard]] OperationResult archive_job_worker(const SharedCatalog& catalog, const std::string& archive_path,
                                                 const std::shared_ptr<const moor::SecretBuffer>& password,
                                                 const std::optional<std::string>& destination);
// Saves the retention policy, then the overview. Ok: CatalogChanged with
// "Storage settings saved".
[[nodiscard]] OperationResult save_policy_worker(const SharedCatalog& catalog, const std::string& project_id,
                                                 std::optional<std::uint32_t> keep_latest, bool incremental);
// Saves or removes the schedule, then the overview. Ok: CatalogChanged with
// "Schedule saved".
[[nodiscard]] OperationResult save_schedule_worker(const SharedCatalog& catalog, const std::string& project_id,
                                                   const std::optional<moor::desktop::ScheduleSetting>& schedule);
// Changes the archive folder (none: back to the default), then the
// overview. Ok: CatalogChanged with "Archive folder saved".
[[nodiscard]] OperationResult archive_folder_worker(const SharedCatalog& catalog,
                                                    const std::optional<std::string>& folder);

}  // namespace quillmoor

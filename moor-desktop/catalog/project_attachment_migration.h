#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-desktop/catalog/sqlite_connection.h"

namespace moor::desktop {

// The key and certificate files a project's settings can name, in the order
// they are recorded.
enum class AttachmentKind : std::uint8_t { SourceKey, FtpCa, DatabaseCa, DatabaseKey };

// "site-ssh.key", "ftps-ca.pem", "database-ca.pem", "database-ssh.key".
[[nodiscard]] std::string_view attachment_file_name(AttachmentKind kind);

// The import folder name of an attachment path: set only when the path is
// exactly <data folder>/project-files/<folder>/<the kind's file name>
// (compared by components) and the folder is "project-" followed by one or
// more ASCII letters or digits. Any other path is not an imported attachment.
[[nodiscard]] std::optional<std::string> attachment_folder_of(const std::filesystem::path& data_folder,
                                                              AttachmentKind kind, std::string_view path);

// Records (profile id, folder) in `project_attachments` (INSERT OR IGNORE)
// when the path is an imported attachment. Failure: the Database error.
[[nodiscard]] Result<void> record_attachment_folder(sql::Connection& db, const std::filesystem::path& data_folder,
                                                    std::string_view profile_id, AttachmentKind kind,
                                                    std::string_view path);

// The last schema step: creates `project_attachments`, and on the first open
// after that (the settings marker `project_attachments_migrated` was absent)
// records the attachment folders of every stored project in row order. Runs
// inside the open's transaction, so a failure leaves no marker and the next
// open tries again. The project settings are read straight from the stored
// documents with json_extract. Failure: the Database error (a malformed
// document included).
[[nodiscard]] Result<void> migrate_project_attachments(sql::Connection& db, const std::filesystem::path& data_folder);

}  // namespace moor::desktop

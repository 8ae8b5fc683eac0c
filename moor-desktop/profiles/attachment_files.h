#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/platform/file_handle.h"
#include "moor-core/records/profile.h"
#include "moor-core/records/project_attachments.h"
#include "moor-desktop/catalog/sqlite_connection.h"

namespace moor::desktop {

// The folder of imported connection files inside the data folder.
inline constexpr std::string_view kProjectFilesFolder = "project-files";

// What the attachment rules read of a project's settings.
[[nodiscard]] ProjectConnectionFacts connection_facts(const Profile& profile);

// The settings field that holds the path of an attachment kind (the source's
// or the database's key file or CA file). The database fields exist only with
// a database: nullptr without one.
[[nodiscard]] std::string* attachment_path_field(Profile& profile, moor::AttachmentKind kind);

// Adds the `project_attachments` rows of the attachments the project's
// settings name that lie in an import folder, in the order source key, FTP
// CA, database CA, database key; other paths are not recorded. Runs inside
// the project save's transaction. Failure: the Database error.
[[nodiscard]] Result<void> record_project_attachments(sql::Connection& db, const std::filesystem::path& data_folder,
                                                      const Profile& profile);

// Opens a regular file of at most `limit` bytes for reading; the path's own
// entry and the opened file are both checked (a link, a folder or a longer
// file: "Choose a regular file within the size limit"). Failure also: the
// system error of reading the entry or opening.
[[nodiscard]] Result<platform::FileHandle> open_limited_file(const std::filesystem::path& path, std::uint64_t limit);

// Export: adds the bytes of the kind's file at `path` (a CA kind with an
// empty path adds nothing). Failures: "Could not open connection file
// {name}" over the cause; the read error; "The connection file is empty or
// exceeds 1 MiB".
[[nodiscard]] Result<void> read_attachment_file(ProjectAttachments& attachments, moor::AttachmentKind kind,
                                                std::string_view path);

// An import folder: `project-files` made when missing (never through a link:
// "Choose a working folder that is not a symbolic link"), then a new folder
// "project-" + 6 random letters/digits inside it (0700). Failure: the system
// error.
[[nodiscard]] Result<std::filesystem::path> create_import_folder(const std::filesystem::path& data_folder);

// Import: writes the kind's bytes as a new file (0600, flushed) named after
// the kind in the import folder and points `path_field` at it (emptied
// first; stays empty for a CA kind without bytes). Failures: "The project
// file is missing its SSH key" (key kind without bytes); "The connection
// file is empty or exceeds 1 MiB"; "The project files folder is unavailable"
// (no folder); the system error; "The connection file path must use UTF-8".
// The bytes are wiped on every path.
[[nodiscard]] Result<void> write_imported_attachment(std::optional<SecretBuffer> bytes,
                                                     const std::optional<std::filesystem::path>& import_folder,
                                                     moor::AttachmentKind kind, std::string& path_field);

// Whether a folder of imported files is there: absent, present (a real
// folder at its canonical path), or "The project files folder is
// unavailable" for anything else; the system error of reading it.
enum class AttachmentFolderPresence : bool { Absent, Present };
[[nodiscard]] Result<AttachmentFolderPresence> check_attachment_folder(const std::filesystem::path& folder);

// Removes the import folders that only this project uses (their four known
// files, then the folder when it is empty) and then the project's rows.
// Caller holds the catalog connection (the project deletion). Failure: the
// first error; removed files stay removed.
[[nodiscard]] Result<void> delete_project_attachments(sql::Connection& db, const std::filesystem::path& data_folder,
                                                      std::string_view profile_id);

}  // namespace moor::desktop

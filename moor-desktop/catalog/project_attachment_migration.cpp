/*
 * Records which import folders under the data folder belong to which project, as pairs in
 * project_attachments. The migration creates that table, claims a marker in settings and, only
 * when the marker is new, walks the stored projects and records the attachment paths their current
 * settings use. Migrated paths and single calls go through the same path check, which passes over
 * a path of another shape without an error. Recording needs the table, so the migration has to
 * come first on a catalog that lacks it.
 */
#include "moor-desktop/catalog/project_attachment_migration.h"

#include <tuple>
#include <vector>

#include "moor-core/records/connection_kinds.h"

namespace moor::desktop {
namespace {

constexpr std::string_view kFolderPrefix = "project-";

bool is_import_folder_name(std::string_view name) {
  // At least one character must follow the prefix: "project-a1" passes, while "project-" and
  // "project-a.b" do not.
  if (!name.starts_with(kFolderPrefix) || name.size() == kFolderPrefix.size()) return false;
  for (char c : name.substr(kFolderPrefix.size())) {
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

// The attachment settings of one stored project, as json_extract gives them.
using ProjectRow = std::tuple<std::string,                  // id
                              std::optional<std::string>,   // source kind
                              std::optional<std::string>,   // source sign-in method
                              std::optional<std::string>,   // source key path
                              std::optional<std::string>,   // FTPS CA path
                              std::optional<std::string>,   // JSON type of database
                              std::optional<std::string>,   // database transport
                              std::optional<bool>,          // database use_source_ssh
                              std::optional<std::string>,   // database SSH sign-in method
                              std::optional<std::string>,   // database SSH key path
                              std::optional<std::string>>;  // database CA path

// The columns must stay in the order of ProjectRow, which is filled by position. A field missing
// from the document comes back as NULL, hence the optionals.
constexpr std::string_view kListProjects =
    "SELECT id,json_extract(json,'$.source.kind'),json_extract(json,'$.source.auth.method'),"
    "json_extract(json,'$.source.auth.private_key'),json_extract(json,'$.source.ftp.ca_certificate'),"
    "json_type(json,'$.database'),json_extract(json,'$.database.transport'),"
    "json_extract(json,'$.database.use_source_ssh'),json_extract(json,'$.database.ssh.auth.method'),"
    "json_extract(json,'$.database.ssh.auth.private_key'),json_extract(json,'$.database.ca_certificate') "
    "FROM profiles ORDER BY rowid";

Result<void> record_project(sql::Connection& db, const std::filesystem::path& data_folder, const ProjectRow& row) {
  const auto& [id, kind, method, key, ftp_ca, database, transport, use_source_ssh, db_method, db_key, db_ca] = row;
  const std::string& project_id = id;  // lambdas cannot capture structured bindings in clang 14
  auto record = [&](AttachmentKind attachment, const std::optional<std::string>& path) -> Result<void> {
    if (!path) return ok();
    return record_attachment_folder(db, data_folder, project_id, attachment, *path);
  };
  // The stored texts read as the record decoder reads them; a missing one
  // names no kind.
  const SourceKind source_kind = StoredKind<SourceKind>::parse(kind.value_or("")).value();
  // A key path may remain in the document after a switch to another sign-in method; it counts only
  // while the method is key.
  const auto signs_in_with_key = [](const std::optional<std::string>& text) {
    return StoredKind<SshAuthMethod>::parse(text.value_or("")) == SshAuthMethod::Key;
  };
  if (source_kind == SourceKind::Sftp && signs_in_with_key(method)) TRY(record(AttachmentKind::SourceKey, key));
  if (source_kind == SourceKind::Ftps) TRY(record(AttachmentKind::FtpCa, ftp_ca));
  // json_type tells a real database part from a JSON null, which gives "null", and from an absent
  // field, which gives no value.
  if (database == "object") {
    const DatabaseTransport route = StoredKind<DatabaseTransport>::parse(transport.value_or(""));
    if (transport_runs_local_dump(route)) TRY(record(AttachmentKind::DatabaseCa, db_ca));
    // With use_source_ssh set, the database's own key is not recorded. A missing flag counts as
    // false.
    if (transport_uses_ssh(route) && !use_source_ssh.value_or(false) && signs_in_with_key(db_method)) {
      TRY(record(AttachmentKind::DatabaseKey, db_key));
    }
  }
  return ok();
}

}  // namespace

// These names are part of the path check, so renaming one would stop stored paths with the old
// name from matching.
std::string_view attachment_file_name(AttachmentKind kind) {
  switch (kind) {
    case AttachmentKind::SourceKey: return "site-ssh.key";
    case AttachmentKind::FtpCa: return "ftps-ca.pem";
    case AttachmentKind::DatabaseCa: return "database-ca.pem";
    case AttachmentKind::DatabaseKey: return "database-ssh.key";
  }
  return "";
}

// Returns the folder name alone. With data folder /d and kind SourceKey,
// /d/project-files/project-a1/site-ssh.key gives "project-a1"; the same path with kind FtpCa gives
// nothing, because the file name belongs to another kind.
std::optional<std::string> attachment_folder_of(const std::filesystem::path& data_folder, AttachmentKind kind,
                                                std::string_view path) {
  const std::filesystem::path files_root = data_folder / "project-files";
  const std::filesystem::path candidate(path);
  auto it = candidate.begin();
  for (const auto& part : files_root) {
    // Comparing whole components keeps /d/project-files2 from passing as /d/project-files, which a
    // plain text prefix would allow.
    if (it == candidate.end() || *it != part) return std::nullopt;
    ++it;
  }
  std::vector<std::string> rest;
  for (; it != candidate.end(); ++it) rest.push_back(it->string());
  // Exactly a folder and a file must remain. Dots are not resolved, so a ".." counts as a
  // component and fails the name or count test.
  if (rest.size() != 2 || !is_import_folder_name(rest[0]) || rest[1] != attachment_file_name(kind)) {
    return std::nullopt;
  }
  return rest[0];
}

Result<void> record_attachment_folder(sql::Connection& db, const std::filesystem::path& data_folder,
                                      std::string_view profile_id, AttachmentKind kind, std::string_view path) {
  const std::optional<std::string> folder = attachment_folder_of(data_folder, kind, path);
  if (!folder) return ok();
  // The pair is the primary key, so recording the same folder again changes nothing.
  TRY(db.execute("INSERT OR IGNORE INTO project_attachments(profile_id,folder) VALUES(?1,?2)", profile_id, *folder));
  return ok();
}

Result<void> migrate_project_attachments(sql::Connection& db, const std::filesystem::path& data_folder) {
  TRY(
      db.execute_batch("CREATE TABLE IF NOT EXISTS project_attachments(\n"
                       "profile_id TEXT NOT NULL, folder TEXT NOT NULL, PRIMARY KEY(profile_id, folder)\n"
                       ");"));
  // The insert doubles as the test for an earlier run: it reports 1 row the first time and 0 once
  // the key exists. The marker goes in before the walk and no transaction is opened here, so
  // marker and pairs are undone together only inside a transaction of the caller.
  const std::int64_t inserted =
      TRY(db.execute("INSERT OR IGNORE INTO settings(key,value) VALUES('project_attachments_migrated','1')"));
  if (inserted == 0) return ok();
  // The rows are read in full first, so no query is still open on profiles while the pairs are
  // inserted.
  const std::vector<ProjectRow> projects = TRY(db.query_all<ProjectRow>(kListProjects));
  for (const ProjectRow& project : projects) TRY(record_project(db, data_folder, project));
  return ok();
}

}  // namespace moor::desktop

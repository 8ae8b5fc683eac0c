/*
 * Moves SSH key and CA certificate files between a project's settings, its import folder on disk
 * and the project_attachments table. An import makes a folder with create_import_folder, then
 * write_imported_attachment fills it and puts each new path into the settings. The save later
 * reads those same fields through attachment_path_field to record the rows, and deletion goes back
 * from the rows to the files. An export loads the bytes through open_limited_file. No state is
 * held here between calls: the settings, the folder and the rows carry it.
 */
#include "moor-desktop/profiles/attachment_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "moor-core/json/reader.h"
#include "moor-core/source/source_kinds.h"
#include "moor-core/storage/staged_file.h"
#include "moor-core/storage/working_folder.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-core/texts/project_texts.h"
#include "moor-desktop/catalog/project_attachment_migration.h"

namespace moor::desktop {
namespace {

// Attempts count from 0, so a name clash on attempt 15, the sixteenth mkdir, is returned as the
// error.
constexpr int kImportFolderAttempts = 16;

// Inside moor::desktop the unqualified AttachmentKind is a different enum from
// moor::AttachmentKind, and the rows are recorded with the desktop one. The last return is reached
// only by a value outside the four.
AttachmentKind catalog_kind(moor::AttachmentKind kind) {
  switch (kind) {
    case moor::AttachmentKind::SourceKey: return AttachmentKind::SourceKey;
    case moor::AttachmentKind::DatabaseKey: return AttachmentKind::DatabaseKey;
    case moor::AttachmentKind::FtpCa: return AttachmentKind::FtpCa;
    case moor::AttachmentKind::DatabaseCa: return AttachmentKind::DatabaseCa;
  }
  return AttachmentKind::SourceKey;
}

bool is_key_kind(moor::AttachmentKind kind) {
  return kind == moor::AttachmentKind::SourceKey || kind == moor::AttachmentKind::DatabaseKey;
}

// Folder names come back from the database and are joined to a path that is then emptied, so the
// tail may hold only ASCII letters and digits. "project-a1B2c3" passes; "project-" alone and
// "project-../x" do not, because a slash or a dot would lead out of the parent folder.
bool is_import_folder_name(std::string_view name) {
  constexpr std::string_view kPrefix = "project-";
  if (name.size() <= kPrefix.size() || !name.starts_with(kPrefix)) return false;
  for (char c : name.substr(kPrefix.size())) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

// The limit is inclusive: a file of exactly `limit` bytes passes. With a stat taken by lstat, a
// symbolic link fails the S_ISREG test whatever it points to.
Result<void> check_regular_within(const struct stat& st, std::uint64_t limit) {
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > limit) {
    return Error(texts::kChooseRegularFileWithinSizeLimit);
  }
  return ok();
}

Error folder_unavailable() { return Error(texts::kProjectFilesFolderIsUnavailable); }

}  // namespace

ProjectConnectionFacts connection_facts(const Profile& profile) {
  const source::SourceKindRow& row = source::source_kind_row(profile.source.kind);
  ProjectConnectionFacts facts;
  facts.source_attachments = row.attachments;
  facts.source_import_refusal = row.import_refusal;
  facts.source_auth_method = profile.source.auth.method;
  // Without a database the database facts keep the defaults of ProjectConnectionFacts.
  if (profile.database) {
    facts.has_database = true;
    facts.database_transport = profile.database->transport;
    facts.database_uses_source_ssh = profile.database->use_source_ssh;
    facts.database_ssh_auth_method = profile.database->ssh.auth.method;
  }
  return facts;
}

// The pointer goes into `profile` itself, so it is valid only while that object lives and its
// database is not reset or replaced.
std::string* attachment_path_field(Profile& profile, moor::AttachmentKind kind) {
  switch (kind) {
    case moor::AttachmentKind::SourceKey: return &profile.source.auth.private_key;
    case moor::AttachmentKind::FtpCa: return &profile.source.ftp.ca_certificate;
    case moor::AttachmentKind::DatabaseCa: return profile.database ? &profile.database->ca_certificate : nullptr;
    case moor::AttachmentKind::DatabaseKey:
      return profile.database ? &profile.database->ssh.auth.private_key : nullptr;
  }
  return nullptr;
}

Result<void> record_project_attachments(sql::Connection& db, const std::filesystem::path& data_folder,
                                        const Profile& profile) {
  const ProjectConnectionFacts facts = connection_facts(profile);
  // attachment_path_field needs a mutable Profile, so the const one is copied; nothing is written
  // to the copy.
  Profile copy = profile;
  for (auto kind : {moor::AttachmentKind::SourceKey, moor::AttachmentKind::FtpCa, moor::AttachmentKind::DatabaseCa,
                    moor::AttachmentKind::DatabaseKey}) {
    const std::string* path = attachment_path_field(copy, kind);
    if (path == nullptr || !attachment_applies(kind, facts)) continue;
    TRY(record_attachment_folder(db, data_folder, profile.id, catalog_kind(kind), *path));
  }
  return ok();
}

Result<platform::FileHandle> open_limited_file(const std::filesystem::path& path, std::uint64_t limit) {
  struct stat own {};
  if (::lstat(path.c_str(), &own) != 0) return Error::from_errno(errno);
  TRY(check_regular_within(own, limit));
  platform::FileHandle file = TRY(platform::open_file(path, platform::OpenMode::Read));
  // The path may be given to another file between lstat and open. fstat looks at the file really
  // opened, so type and size are checked again on what will be read.
  struct stat opened {};
  if (::fstat(file.fd(), &opened) != 0) return Error::from_errno(errno);
  TRY(check_regular_within(opened, limit));
  return file;
}

Result<void> read_attachment_file(ProjectAttachments& attachments, moor::AttachmentKind kind, std::string_view path) {
  // A CA file is optional, a key is not: a key kind with an empty path goes on, and the failing
  // lstat gives the "could not open" error with its cause.
  if (!is_key_kind(kind) && path.empty()) return ok();
  const std::string name(attachment_file_name(kind));
  Result<platform::FileHandle> file = open_limited_file(std::filesystem::path(path), kProjectAttachmentMaxBytes);
  if (!file) {
    return Error::format(ErrorKind::Message, texts::kCouldNotOpenConnectionFile, {name})
        .set_cause(std::move(file).error());
  }
  // The extra byte tells a full file from one that grew after the size check. A file of exactly
  // the maximum leaves one byte free and ends with a read of 0; a longer one fills the buffer and
  // is refused by the `total` test.
  SecretBuffer bytes = SecretBuffer::zeros(kProjectAttachmentMaxBytes + 1);
  std::size_t total = 0;
  while (total < bytes.size()) {
    // A read may return fewer bytes than asked for, so only 0 counts as the end of the file.
    const std::size_t n = TRY(file->read_some(std::as_writable_bytes(bytes.mutable_span().subspan(total))));
    if (n == 0) break;
    total += n;
  }
  bytes.resize(total);
  if (total == 0 || total > kProjectAttachmentMaxBytes) return Error(texts::kConnectionFileIsEmptyOrExceeds1MiB);
  attachments.insert_or_assign(kind, std::move(bytes));
  return ok();
}

Result<std::filesystem::path> create_import_folder(const std::filesystem::path& data_folder) {
  const std::filesystem::path parent = data_folder / kProjectFilesFolder;
  TRY(storage::ensure_not_symlink(parent));
  // mkdir both tests the name and claims it in one step, so two imports cannot get the same
  // folder. Only EEXIST is worth another random name; other errors end the loop at once.
  for (int attempt = 0;; ++attempt) {
    std::filesystem::path folder = parent / storage::random_name("project-");
    if (::mkdir(folder.c_str(), 0700) == 0) return folder;
    if (errno != EEXIST || attempt + 1 >= kImportFolderAttempts) return Error::from_errno(errno);
  }
}

Result<void> write_imported_attachment(std::optional<SecretBuffer> bytes,
                                       const std::optional<std::filesystem::path>& import_folder,
                                       moor::AttachmentKind kind, std::string& path_field) {
  // Emptied before the checks, so a failure below never leaves the settings naming a file that was
  // not imported.
  path_field.clear();
  if (!bytes) {
    if (is_key_kind(kind)) return Error(texts::kProjectFileIsMissingItsSshKey);
    return ok();
  }
  if (bytes->empty() || bytes->size() > kProjectAttachmentMaxBytes) {
    return Error(texts::kConnectionFileIsEmptyOrExceeds1MiB);
  }
  if (!import_folder) return folder_unavailable();
  const std::filesystem::path path = *import_folder / attachment_file_name(kind);
  platform::FileHandle file = TRY(platform::open_file(path, platform::OpenMode::CreateNew));
  TRY(file.write_all(std::as_bytes(bytes->span())));
  // Flushed and closed before `path_field` is set, so the settings do not name a file whose write
  // error is still to come.
  TRY(file.sync());
  TRY(file.close());
  // The path becomes part of the profile, which is saved as JSON, while a POSIX path may hold
  // bytes that are not UTF-8.
  if (!json::is_valid_utf8(path.native())) return Error(texts::kConnectionFilePathMustUseUtf8);
  path_field = path.native();
  return ok();
}

Result<AttachmentFolderPresence> check_attachment_folder(const std::filesystem::path& folder) {
  struct stat own {};
  if (::lstat(folder.c_str(), &own) != 0) {
    if (errno == ENOENT) return AttachmentFolderPresence::Absent;
    return Error::from_errno(errno);
  }
  if (!S_ISDIR(own.st_mode)) return folder_unavailable();
  std::error_code ec;
  const std::filesystem::path canonical = std::filesystem::canonical(folder, ec);
  // lstat above looks only at the last path component; this comparison also finds links higher up.
  // If /home/ann/data links to /mnt/data, the canonical path starts with /mnt and the folder is
  // refused. A path with ".." in it, or a relative one, differs too.
  if (ec || !std::equal(canonical.begin(), canonical.end(), folder.begin(), folder.end())) {
    return folder_unavailable();
  }
  return AttachmentFolderPresence::Present;
}

Result<void> delete_project_attachments(sql::Connection& db, const std::filesystem::path& data_folder,
                                        std::string_view profile_id) {
  // A folder named by a row of another project is left out, so its files stay for that project.
  const auto folders = TRY(
      db.query_all<std::string>("SELECT a.folder FROM project_attachments a WHERE a.profile_id=?1 AND NOT EXISTS(\n"
                                "SELECT 1 FROM project_attachments b WHERE b.folder=a.folder AND b.profile_id<>?1)",
                                profile_id));
  const std::filesystem::path parent = data_folder / kProjectFilesFolder;
  if (!folders.empty() && TRY(check_attachment_folder(parent)) == AttachmentFolderPresence::Present) {
    for (const std::string& name : folders) {
      if (!is_import_folder_name(name)) return folder_unavailable();
      const std::filesystem::path folder = parent / name;
      // An absent folder is not an error, which lets a deletion that stopped halfway be run again.
      // It also covers a folder that the query returns more than once.
      if (TRY(check_attachment_folder(folder)) == AttachmentFolderPresence::Absent) continue;
      for (auto kind : {moor::AttachmentKind::SourceKey, moor::AttachmentKind::DatabaseKey,
                        moor::AttachmentKind::FtpCa, moor::AttachmentKind::DatabaseCa}) {
        const std::filesystem::path file = folder / attachment_file_name(kind);
        if (::unlink(file.c_str()) != 0 && errno != ENOENT) return Error::from_errno(errno);
      }
      // A folder that still holds files of the user's own stays.
      if (::rmdir(folder.c_str()) != 0 && errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST) {
        return Error::from_errno(errno);
      }
    }
  }
  // The rows go last: after a failure above they still name the folders, so a later call can find
  // what is left.
  TRY(db.execute("DELETE FROM project_attachments WHERE profile_id=?1", profile_id));
  return ok();
}

}  // namespace moor::desktop

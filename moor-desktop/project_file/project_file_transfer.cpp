/*
 * Moves one project between computers as a passphrase-encrypted age file. Export reads the profile
 * and its secrets under the catalog connection, adds the attachment files from disk, empties the
 * fields tied to this computer, then encodes and encrypts into a staged file. Import runs the
 * other way: decrypt, decode, check, write the attachments into a new folder, and save the profile
 * last, so that a failure before the save leaves only that folder to remove. Both directions walk
 * the same list of attachment kinds.
 */
#include "moor-desktop/project_file/project_file_transfer.h"

#include <array>

#include "moor-core/base/byte_stream.h"
#include "moor-core/crypto/age_scrypt.h"
#include "moor-core/crypto/age_stream.h"
#include "moor-core/kubernetes/kubernetes_settings.h"
#include "moor-core/records/project_file.h"
#include "moor-core/source/source_kinds.h"
#include "moor-core/storage/staged_file.h"
#include "moor-core/texts/project_texts.h"
#include "moor-desktop/catalog/desktop_catalog.h"
#include "moor-desktop/catalog/profile_rows.h"
#include "moor-desktop/profiles/attachment_files.h"
#include "moor-desktop/profiles/project_save.h"
#include "moor-desktop/profiles/project_settings.h"

namespace moor::desktop {
namespace {

// Used by export, by forget_this_computer and by import. A kind left out here would not be
// exported, and its path would be neither emptied nor rewritten.
constexpr std::array kExportOrder = {AttachmentKind::SourceKey, AttachmentKind::FtpCa, AttachmentKind::DatabaseCa,
                                     AttachmentKind::DatabaseKey};

// The staging file's writer as an age sink.
class WriterSink final : public ByteSink {
 public:
  // Keeps a bare pointer, so the staged file must outlive the sink. In write_encrypted it is
  // declared first and therefore destroyed last.
  explicit WriterSink(storage::CheckedFileWriter& writer) : m_writer(&writer) {}
  Result<void> write(std::span<const std::uint8_t> data) override { return m_writer->write(std::as_bytes(data)); }

 private:
  storage::CheckedFileWriter* m_writer;
};

// A file read up to a byte budget; past it the data simply ends.
class LimitedSource final : public ByteSource {
 public:
  LimitedSource(const platform::FileHandle& file, std::uint64_t limit) : m_file(&file), m_left(limit) {}
  Result<std::size_t> read(std::span<std::uint8_t> out) override {
    // The minimum is taken in 64 bits and never exceeds out.size(), so the cast to size_t loses
    // nothing. With 10 bytes left and a buffer of 64, 10 are asked for.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), m_left));
    // A spent budget returns zero bytes, which the caller sees as the end of the file and not as
    // an error.
    if (want == 0) return std::size_t{0};
    platform::FileHandle& file = const_cast<platform::FileHandle&>(*m_file);
    const std::size_t n = TRY(file.read_some(std::as_writable_bytes(out.first(want))));
    // Counts what was really read, so a short read does not use up budget for bytes that never
    // came.
    m_left -= n;
    return n;
  }

 private:
  const platform::FileHandle* m_file;
  std::uint64_t m_left;
};

// The source kind's table row decides: a row without a refusal text may be exported.
Result<void> refuse_unexportable(const Profile& profile) {
  const std::optional<TextPair>& refusal = source::source_kind_row(profile.source.kind).export_refusal;
  if (refusal) return Error(*refusal);
  return ok();
}

// Empties what only means something on this computer: the catalog's id for
// the project and the paths of its key, certificate and dump utility files
// (the files themselves travel as attachments).
void forget_this_computer(Profile& profile) {
  // Must run after the attachments are read, because that step needs the paths emptied here.
  profile.id.clear();
  for (AttachmentKind kind : kExportOrder) {
    // The lookup gives null when the profile has no place for that kind.
    if (std::string* path = attachment_path_field(profile, kind)) path->clear();
  }
  if (profile.database) profile.database->client_path.clear();
}

Result<ProjectFile> read_for_export(DesktopCatalog& catalog, platform::CredentialStore& store,
                                    std::string_view profile_id) {
  return catalog.with_connection([&](sql::Connection& db) -> Result<ProjectFile> {
    std::optional<Profile> profile = TRY(load_profile(db, profile_id));
    if (!profile) return Error(texts::kProjectNotFound);
    // Refuses before any secret is read, so a project that can't be exported never touches the
    // credential store.
    TRY(refuse_unexportable(*profile));
    ProjectSecrets secrets = TRY(read_database_secrets(db, store, *profile, SecretInputs{}, true));
    ProjectFile file;
    file.schema = std::string(kProjectFileSchema);
    file.version = kProjectFileVersion;
    // The profile is moved out only now, since reading the secrets above still uses it.
    file.profile = std::move(*profile);
    file.credentials.source = std::move(secrets.source);
    file.credentials.database = std::move(secrets.database);
    file.credentials.database_ssh = std::move(secrets.database_ssh);
    return file;
  });
}

Result<void> write_encrypted(const std::filesystem::path& destination, const SecretBuffer& document,
                             const SecretBuffer& passphrase) {
  // Everything is written beside the destination first. Each early return below happens before the
  // commit, so an existing export stays as it was.
  auto staged = storage::StagedFile::create(destination, ".quillmoor-export-");
  if (!staged) return Error(texts::kCouldNotCreateExportFile).set_cause(std::move(staged).error());
  WriterSink sink(staged->writer());
  crypto::ScryptRecipient recipient(passphrase.view(), crypto::kAgeScryptWorkFactor);
  const crypto::AgeRecipient* recipients[] = {&recipient};
  auto writer = TRY(crypto::AgeWriter::create(sink, recipients));
  TRY(writer->write(document.span()));
  // Ends the age stream with its final chunk; a reader would take a file committed without it as
  // truncated.
  TRY(writer->finish());
  if (auto committed = staged->commit(storage::Replace::Allow); !committed) {
    return Error(texts::kCouldNotSaveExportFile).set_cause(std::move(committed).error());
  }
  return ok();
}

// Opens, unlocks and decrypts the file into the document bytes.
Result<SecretBuffer> decrypt_project_file(const std::filesystem::path& path, const SecretBuffer& passphrase) {
  Result<platform::FileHandle> file = open_limited_file(path, kMaxProjectFileBytes);
  if (!file) return Error(texts::kCouldNotOpenProjectFile).set_cause(std::move(file).error());
  // One byte more than the size accepted at opening. The budget still bounds the read if the file
  // grows after that check.
  LimitedSource source(*file, kMaxProjectFileBytes + 1);
  auto reader = crypto::AgeReader::open(source);
  if (!reader) return Error(texts::kInvalidProjectFileFormat).set_cause(std::move(reader).error());
  const auto& stanzas = (*reader)->stanzas();
  const bool passphrase_only =
      std::any_of(stanzas.begin(), stanzas.end(), [](const auto& s) { return s.type == "scrypt"; });
  // Checked before unlocking, so a file encrypted to a key gets its own message and not the one
  // about a wrong password.
  if (!passphrase_only) return Error(texts::kProjectFileMustBePasswordProtected);
  // The work factor is a ceiling here: a header asking for more is refused, which bounds the time
  // and memory one file can cost.
  crypto::ScryptIdentity identity(passphrase.view(), crypto::kAgeScryptWorkFactor);
  const crypto::AgeIdentity* identities[] = {&identity};
  if (auto unlocked = (*reader)->unlock(identities); !unlocked) {
    return Error(texts::kCouldNotOpenProjectFileCheckPasswordAnd).set_cause(std::move(unlocked).error());
  }
  // Allocated once at full size, with one spare byte to tell a full document from an oversized
  // one. At exactly kProjectFileMaxBytes the next read returns 0 and the loop breaks; one byte
  // more fills the buffer and is refused below.
  SecretBuffer document = SecretBuffer::zeros(kProjectFileMaxBytes + 1);
  std::size_t total = 0;
  while (total < document.size()) {
    auto n = (*reader)->read(document.mutable_span().subspan(total));
    if (!n) return Error(texts::kEncryptedProjectFileIsDamaged).set_cause(std::move(n).error());
    if (*n == 0) break;
    total += *n;
  }
  if (total > kProjectFileMaxBytes) return Error(texts::kProjectFileIsTooLarge);
  document.resize(total);
  return document;
}

// Removes an import folder that a failed import made (its files with it).
class ImportFolderGuard {
 public:
  ~ImportFolderGuard() {
    if (!m_folder || m_kept) return;
    std::error_code ec;
    // The error_code form drops a failed removal instead of throwing from a destructor.
    std::filesystem::remove_all(*m_folder, ec);
  }
  std::optional<std::filesystem::path> m_folder;
  bool m_kept = false;
};

}  // namespace

// Method fields count only where SSH is really used: an HTTP source with a stored Agent method
// gives false. A database that shares the source's SSH connection is covered by the source test
// alone.
bool uses_ssh_agent(const Profile& profile) {
  const bool source_ssh = source::source_kind_row(profile.source.kind).secret.ssh_sign_in;
  if (source_ssh && profile.source.auth.method == SshAuthMethod::Agent) return true;
  return profile.database && transport_uses_ssh(profile.database->transport) && !profile.database->use_source_ssh &&
         profile.database->ssh.auth.method == SshAuthMethod::Agent;
}

Result<void> export_project_file(DesktopCatalog& catalog, platform::CredentialStore& store,
                                 std::string_view profile_id, const std::filesystem::path& destination,
                                 SecretBuffer passphrase) {
  // The message takes its number from kMinProjectFilePassphrase while the test is the Kubernetes
  // helper's, so the two limits must stay equal.
  if (!kubernetes::is_archive_password_long_enough(passphrase.view())) {
    return Error::format(ErrorKind::Message, texts::kProjectFilePasswordMustContainAtLeastCharacters,
                         {{"MIN_PASSWORD_LENGTH", std::to_string(kMinProjectFilePassphrase)}});
  }
  ProjectFile file = TRY(read_for_export(catalog, store, profile_id));
  // The catalog connection is already released here, so slow attachment reads don't hold it.
  const ProjectConnectionFacts facts = connection_facts(file.profile);
  for (AttachmentKind kind : kExportOrder) {
    const std::string* path = attachment_path_field(file.profile, kind);
    if (path != nullptr && attachment_applies(kind, facts)) TRY(read_attachment_file(file.attachments, kind, *path));
  }
  forget_this_computer(file.profile);
  const SecretBuffer document = TRY(encode_project_file(file));
  // The same limit that import applies to the decrypted document, so export doesn't write a file
  // that import would refuse for its size.
  if (document.size() > kProjectFileMaxBytes) return Error(texts::kProjectFileIsTooLarge);
  return write_encrypted(destination, document, passphrase);
}

Result<ImportedProject> import_project_file(DesktopCatalog& catalog, std::shared_ptr<platform::CredentialStore> store,
                                            const std::filesystem::path& path, SecretBuffer passphrase) {
  SecretBuffer document = TRY(decrypt_project_file(path, passphrase));
  // The passphrase and, two lines on, the plain document are dropped as soon as they are used, not
  // at the end of the import.
  passphrase.reset();
  auto decoded = decode_project_file(document.view());
  document.reset();
  if (!decoded) return Error(texts::kInvalidProjectFile);
  ProjectFile file = std::move(*decoded);
  Profile& profile = file.profile;
  // An id carried in the file must not reach the save, which is to make a new project.
  profile.id.clear();
  const ProjectConnectionFacts facts = connection_facts(profile);
  // Runs before the folder is created, so a refused document leaves nothing on disk.
  std::vector<TakenAttachment> taken =
      TRY(check_project_file_import(file.schema, file.version, facts, file.credentials.database.has_value(),
                                    file.attachments));
  if (profile.database) profile.database->client_path.clear();
  // Declared before the first step that can fail with a folder on disk; each early return from
  // here on removes it.
  ImportFolderGuard folder;
  if (!taken.empty()) folder.m_folder = TRY(create_import_folder(catalog.data_folder()));
  for (AttachmentKind kind : kExportOrder) {
    std::string* field = attachment_path_field(profile, kind);
    if (field == nullptr) continue;
    // A path for a kind this connection doesn't use came from the file and names nothing here, so
    // it is emptied.
    if (!attachment_applies(kind, facts)) {
      field->clear();
      continue;
    }
    // Stays empty when the file brought no attachment of this kind; the writer is called all the
    // same and settles the field.
    std::optional<SecretBuffer> bytes;
    for (TakenAttachment& t : taken) {
      if (t.kind == kind) bytes = std::move(t.bytes);
    }
    TRY(write_imported_attachment(std::move(bytes), folder.m_folder, kind, *field));
  }
  ImportedProject imported;
  // Has to be asked before the profile is moved into the save below.
  imported.uses_ssh_agent = uses_ssh_agent(profile);
  SecretInputs inputs{std::move(file.credentials.source), std::move(file.credentials.database),
                      std::move(file.credentials.database_ssh)};
  imported.profile_id =
      TRY(save_profile_with_secrets(catalog, std::move(store), std::move(profile), std::move(inputs)));
  // Set only once the save has succeeded, because the saved profile now points into the folder.
  folder.m_kept = true;
  return imported;
}

}  // namespace moor::desktop

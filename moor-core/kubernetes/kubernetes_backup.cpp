/*
 * Builds a backup in a staging folder: encrypted object files from the walk, then an encrypted
 * index that carries their key. A readable previous archive supplies its key and a hash-to-file
 * map, which pass through read_previous into the WalkContext; the walk's records then go into the
 * index. The key is carried over because a file copied from the old archive opens only with the
 * key it was encrypted to. The index comes last, since its records exist only after the walk. The
 * password protects the index, and the index in turn unlocks the objects.
 */
#include "moor-core/kubernetes/kubernetes_backup.h"

#include "moor-core/cancel/cancel_token.h"
#include "moor-core/crypto/age_scrypt.h"
#include "moor-core/crypto/age_stream.h"
#include "moor-core/kubernetes/archive_checks.h"
#include "moor-core/kubernetes/index_file.h"
#include "moor-core/kubernetes/kubernetes_errors.h"
#include "moor-core/kubernetes/space_checked_file.h"
#include "moor-core/records/kubernetes_records.h"
#include "moor-core/snapshot/archive_file.h"
#include "moor-core/snapshot/archive_identity.h"
#include "moor-core/storage/working_folder.h"

namespace moor::kubernetes {
namespace {

Error error_of(std::string_view text) { return Error(std::string(text)); }

// An archive member's bytes as the source of an age reader.
class MemberSource final : public ByteSource {
 public:
  explicit MemberSource(std::unique_ptr<snapshot::ByteSource> inner) : m_inner(std::move(inner)) {}
  Result<std::size_t> read(std::span<std::uint8_t> out) override {
    // The snapshot reader fills std::byte and the age reader wants std::uint8_t; this is a view of
    // the same memory, so nothing is copied.
    return m_inner->read(std::as_writable_bytes(out));
  }

 private:
  std::unique_ptr<snapshot::ByteSource> m_inner;
};

// What a readable previous archive gives the backup.
struct Reuse {
  snapshot::ArchiveContents archive;
  crypto::X25519Identity identity;
  std::unordered_map<std::string, std::string> files;  // hash to file
};

// Steps that fail silently give nullopt; only a bad key is an error.
Result<std::optional<Reuse>> read_previous(const PreviousArchive& previous, std::string_view password) {
  auto archive = snapshot::open_kubernetes_archive_checked(previous.path, previous.snapshot_id, previous.profile_id,
                                                           previous.checks);
  if (!archive) return std::optional<Reuse>();
  auto entry = open_previous_entry(*archive, kIndexFileName);
  if (!entry) return std::optional<Reuse>();
  // A changed password fails here, so the backup goes on with a new key and no reuse.
  auto index = read_kubernetes_index(**entry, password);
  if (!index) return std::optional<Reuse>();
  auto identity = check_kubernetes_index(*index);
  if (!identity) {
    // The reason, not the message, separates a bad key, which ends the backup, from other index
    // faults, which only give up reuse.
    if (identity.error().reason() == ErrorReason::WrongArchiveKey) return identity.error();
    return std::optional<Reuse>();
  }
  std::unordered_map<std::string, std::string> files;
  // If a hash occurs twice, the later record's file wins. The strings are moved out, so the
  // index's objects must not be read after this loop.
  for (KubernetesIndexRecord& record : index->objects) files[std::move(record.hash)] = std::move(record.file);
  return std::optional<Reuse>(Reuse{std::move(archive).value(), std::move(identity).value(), std::move(files)});
}

Result<void> write_index_file(const std::filesystem::path& staging, const KubernetesIndex& index,
                              const SecretBuffer& password, const BackupOptions& options) {
  // A factor above kIndexWorkFactor would produce an index that read_kubernetes_index refuses;
  // lower ones still open.
  crypto::ScryptRecipient recipient(password.view(), options.index_work_factor);
  SpaceCheckedFile file = TRY(SpaceCheckedFile::create(staging / kIndexFileName, staging, options.probe));
  SpaceCheckedSink sink(file);
  const crypto::AgeRecipient* recipients[] = {&recipient};
  auto writer = TRY(crypto::AgeWriter::create(sink, recipients));
  TRY(write_kubernetes_index(index, *writer));
  // finish() writes the closing age chunk, so it must come before the flush and close; without it
  // a reader would find the stream cut short.
  TRY(writer->finish());
  return file.sync_and_close();
}

}  // namespace

Result<crypto::X25519Identity> parse_archive_identity(std::string_view text) {
  auto identity = crypto::X25519Identity::parse(text);
  // The parser's error is replaced by a fixed text, and the reason lets callers recognise a bad
  // key without comparing messages.
  if (!identity) return error_of(kInvalidArchiveKey).set_reason(ErrorReason::WrongArchiveKey);
  return std::move(*identity);
}

Result<std::unique_ptr<ByteSource>> open_previous_entry(const snapshot::ArchiveContents& previous,
                                                        std::string_view path) {
  auto entry = previous.files.find(std::string(path));
  if (entry == previous.files.end()) return error_of(kArchiveEntryMissing);
  auto reader = TRY(snapshot::open_archive_member_reader(entry->second));
  return std::unique_ptr<ByteSource>(std::make_unique<MemberSource>(std::move(reader)));
}

Result<ScratchDir> backup_kubernetes_config(const SourceConfig& source, std::string_view password,
                                            const std::optional<PreviousArchive>& previous,
                                            const WalkProgress& progress, const BackupOptions& options) {
  const KubernetesSettings settings = TRY(check_kubernetes_settings(source));
  ScratchDir staging = TRY(create_scratch_dir("kubernetes", options.work_dir));
  TRY(storage::ensure_not_symlink(staging.path() / kObjectsFolder));

  std::optional<Reuse> reuse;
  if (previous) reuse = TRY(read_previous(*previous, password));
  // Only one branch runs, so a new key is generated just when there is none to carry over.
  crypto::X25519Identity identity = reuse ? std::move(reuse->identity) : TRY(crypto::X25519Identity::generate());

  WalkContext context;
  if (reuse) {
    // This points into reuse, which is declared before context and so outlives it. Moving the map
    // out on the next line leaves the archive in place.
    context.previous = &reuse->archive;
    context.reuse = std::move(reuse->files);
  }
  context.staging = staging.path();
  // The walk gets only the public half, enough to encrypt; the private half goes into the index
  // below.
  context.recipient = identity.recipient();
  context.progress = progress;
  context.limits = options.limits;
  context.timing = options.timing;
  context.probe = options.probe;
  TRY(walk_cluster(settings, context));

  // From here the index holds the private key as text, so it must reach the disk only through the
  // age writer.
  KubernetesIndex index{.format = std::string(kKubernetesIndexFormat),
                        .identity = identity.to_string(),
                        .objects = std::move(context.records)};
  const SecretBuffer checked = TRY(check_kubernetes_password(password));
  TRY(write_index_file(staging.path(), index, checked, options));
  return staging;
}

}  // namespace moor::kubernetes

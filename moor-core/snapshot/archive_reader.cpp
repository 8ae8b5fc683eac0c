/*
 * Opens an archive as a TAR byte stream, decrypting it when it starts with an age header, walks
 * its entries and accepts it when manifest and data agree. ArchiveRead::run handles one archive
 * and recurses through read_snapshot_archive for the base its manifest names. Own files are
 * matched against the entries just walked, inherited ones against the base's file map. In a
 * restore, own files are written to a staging folder during the walk and inherited ones during
 * matching; publishing that folder comes last.
 */
#include "moor-core/snapshot/archive_reader.h"

#include <sys/stat.h>

#include <memory>
#include <vector>

#include "moor-core/base/utf8.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/crypto/age_scrypt.h"
#include "moor-core/crypto/age_stream.h"
#include "moor-core/json/uuid.h"
#include "moor-core/snapshot/archive_file.h"
#include "moor-core/snapshot/archive_file_name.h"
#include "moor-core/snapshot/archive_limits.h"
#include "moor-core/snapshot/archive_path.h"
#include "moor-core/snapshot/folder_clash.h"
#include "moor-core/snapshot/restore_folder.h"
#include "moor-core/storage/free_space.h"
#include "moor-core/texts/archive_texts.h"

namespace moor::snapshot {

Result<void> check_archive_password(std::string_view password) {
  // Counts Unicode scalars, not bytes: six Cyrillic letters take 12 bytes but count as 6 and are
  // refused.
  if (scalar_count(password) < kMinArchivePasswordChars) {
    return Error(texts::kArchivePasswordMustContainAtLeast12Characters);
  }
  return ok();
}
namespace {

Error refuse(std::string text) { return Error(ErrorKind::InvalidData, std::move(text)); }
Error unsupported() { return refuse("Unsupported or incomplete snapshot"); }

// The snapshot stream of the archive module seen by the age reader, and the
// age reader seen as a snapshot stream.
class ToCoreSource final : public moor::ByteSource {
 public:
  explicit ToCoreSource(snapshot::ByteSource& inner) : m_inner(inner) {}
  // Both adapters pass the caller's buffer through as another byte type, so nothing is copied and
  // the result and errors stay those of the inner source.
  Result<std::size_t> read(std::span<std::uint8_t> out) override { return m_inner.read(std::as_writable_bytes(out)); }

 private:
  snapshot::ByteSource& m_inner;
};

class FromCoreSource final : public snapshot::ByteSource {
 public:
  explicit FromCoreSource(moor::ByteSource& inner) : m_inner(inner) {}
  Result<std::size_t> read(std::span<std::byte> out) override {
    return m_inner.read(std::span(reinterpret_cast<std::uint8_t*>(out.data()), out.size()));
  }

 private:
  moor::ByteSource& m_inner;
};

// The TAR stream of an archive: the file itself, or the decrypted stream of
// an older encrypted one.
struct TarStream {
  // Each layer reads from the one before it by reference. Holding them through unique_ptr keeps
  // their addresses fixed when the TarStream is moved, and members are destroyed in reverse order,
  // so a reader goes before its source.
  std::unique_ptr<ArchiveFileReader> file;
  std::unique_ptr<PrefixedSource> plain;
  std::unique_ptr<ToCoreSource> cipher;
  std::unique_ptr<crypto::AgeReader> age;
  std::unique_ptr<FromCoreSource> decrypted;
  bool encrypted = false;

  // Valid once open_tar_stream has filled the layers; the reference must not outlive this struct.
  snapshot::ByteSource& stream() { return encrypted ? static_cast<snapshot::ByteSource&>(*decrypted) : *plain; }
};

Result<TarStream> open_tar_stream(std::unique_ptr<ArchiveFileReader> file, const SecretBuffer* password) {
  TarStream out;
  out.file = std::move(file);
  std::string peeked;
  out.encrypted = TRY(peek_age_header(*out.file, peeked));
  // Peeking has already taken bytes from the file, so they are put in front of the rest; otherwise
  // the TAR or age reader would start in the middle.
  out.plain = std::make_unique<PrefixedSource>(std::move(peeked), *out.file);
  // For a plain archive the decrypting layers stay null, which is why stream() chooses by the
  // flag.
  if (!out.encrypted) return out;
  if (password == nullptr) return Error(texts::kThisLegacyEncryptedArchiveRequiresPassword);
  // A password that is too short is refused before the scrypt work of opening the stream begins.
  TRY(check_archive_password(password->view()));
  out.cipher = std::make_unique<ToCoreSource>(*out.plain);
  const crypto::ScryptIdentity identity(password->view());
  const crypto::AgeIdentity* identities[] = {&identity};
  out.age = TRY(crypto::open_age_reader(*out.cipher, identities));
  out.decrypted = std::make_unique<FromCoreSource>(*out.age);
  return out;
}

// The index entry of a plain archive, by its place in the file; none in an
// encrypted one, whose stream is never seeked into.
std::optional<ArchiveMember> index_member(const std::filesystem::path& archive, const ArchiveEntries& entries,
                                          bool encrypted) {
  if (!entries.s3_index || encrypted) return std::nullopt;
  return ArchiveMember{{},
                       std::make_shared<const std::filesystem::path>(archive),
                       entries.s3_index->data_offset,
                       entries.s3_index->size,
                       std::nullopt};
}

class ArchiveRead {
 public:
  ArchiveRead(const std::filesystem::path& archive, const SecretBuffer* password,
              const std::optional<std::filesystem::path>& restore_parent, std::string_view id, unsigned depth,
              const ArchiveCheckTable& checks, platform::FileSystem& file_system)
      : m_file_system(file_system),
        m_archive(archive),
        m_password(password),
        m_restore_parent(restore_parent),
        m_id(id),
        m_depth(depth),
        m_checks(checks) {}

  Result<ArchiveContents> run() {
    // A chain of bases that loops back on itself ends here, because the depth grows by one at each
    // base.
    if (m_depth > kMaxChainDepth) return refuse("Archive dependency chain is too long or contains a cycle");
    auto file = TRY(open_archive_reader(m_archive));
    // Uses the size of the archive file itself, before a staging folder is created.
    if (m_restore_parent) TRY(storage::check_free_space(*m_restore_parent, file->size()));
    ArchiveContents out;
    out.read_files.push_back(file->stamp());
    TarStream tar = TRY(open_tar_stream(std::move(file), m_password));
    // Created after the stream is open, so a missing or too short password fails without leaving a
    // folder behind.
    if (m_restore_parent) m_staging.emplace(TRY(RestoreStaging::create(*m_restore_parent, m_id, m_file_system)));

    ArchiveEntries entries = TRY(read_entries(tar));
    // The on_manifest callback filled m_manifest during the walk. It is moved out here, so later
    // steps must use out.manifest.
    out.manifest = std::move(*m_manifest);
    const Manifest& manifest = out.manifest;
    TRY(check_counts(manifest, entries, tar.encrypted));

    std::optional<ArchiveContents> base;
    if (!manifest.base_id) {
      // Together with the branch below, this ensures that a manifest with inherited paths has a
      // base, which match_files relies on when it dereferences its base pointer.
      if (!manifest.inherited.empty()) return refuse("Missing archive dependency");
    } else {
      base = TRY(read_base(manifest, tar.encrypted));
      out.depth = base->depth + 1;
      // This archive's stamp comes first, then those of its base and the bases below it.
      out.read_files.insert(out.read_files.end(), base->read_files.begin(), base->read_files.end());
    }
    out.files = TRY(match_files(manifest, entries, base ? &base->files : nullptr));

    const ArchiveChecks& kind_checks = m_checks.checks_for(manifest);
    // The kind's own checks run after match_files, so they see records whose sizes and digests
    // already agree with the data.
    TRY(kind_checks.check_files(manifest.files));
    const std::optional<ArchiveMember> index = index_member(m_archive, entries, tar.encrypted);
    TRY(kind_checks.check_index(index ? &*index : nullptr, manifest.files));
    if (m_staging) out.restored = TRY(publish(kind_checks));
    return out;
  }

 private:
  Result<ArchiveEntries> read_entries(TarStream& tar) {
    EntryWalkOptions options;
    options.archive = std::make_shared<const std::filesystem::path>(m_archive);
    // A plain archive is hashed by reading each file's data by offset on the
    // hashing threads; a restore writes as it reads.
    if (!tar.encrypted && !m_staging) options.file = ArchiveFileAccess{tar.file->fd(), tar.file->size()};
    options.on_manifest = [this](std::string_view json) -> Result<void> {
      Result<Manifest> decoded = decode_manifest(json);
      if (!decoded) return invalid_manifest_error(std::move(decoded).error());
      m_manifest = std::move(*decoded);
      return ok();
    };
    if (m_staging) {
      // Files are written into staging as the walk reaches them, before their digests have been
      // compared with the manifest; publishing waits for that.
      options.open_restore_file = [this](std::string_view path) { return create_restore_file(*m_staging, path); };
    }
    return read_archive_entries(tar.stream(), options);
  }

  static Result<void> check_counts(const Manifest& manifest, const ArchiveEntries& entries, bool encrypted) {
    // Format 1 belongs to encrypted archives and format 2 to plain ones; a mismatch either way is
    // refused.
    if (manifest.format != (encrypted ? 1U : 2U)) return unsupported();
    if (manifest.files.empty() || manifest.files.size() > kMaxArchiveFiles) return unsupported();
    // Ten listed files with three inherited need exactly seven entries here. With match_files
    // using up one entry per record, this leaves no room for an entry the manifest does not list.
    if (manifest.files.size() != entries.members.size() + manifest.inherited.size()) return unsupported();
    return ok();
  }

  Result<ArchiveContents> read_base(const Manifest& manifest, bool encrypted) {
    // An archive that names a base must inherit at least one file from it, and an encrypted
    // archive cannot have a base.
    if (manifest.inherited.empty() || encrypted) return refuse("Invalid incremental archive");
    const std::filesystem::path base_path = TRY(dependency_archive_path(m_archive.parent_path(), *manifest.base_id));
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file is accepted; a folder or a missing
    // file is refused.
    if (::stat(base_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      return refuse("Missing incremental archive dependency: " + base_path.string());
    }
    // The base is fully checked but not restored, since no restore folder is passed. The inherited
    // files it supplies are copied later, in match_files.
    ArchiveContents base = TRY(read_snapshot_archive(base_path, nullptr, std::nullopt, m_id, m_depth + 1, m_checks));
    // Being found under the right file name is not enough: the base's own manifest must carry that
    // id and the same profile and kind.
    if (base.manifest.id != *manifest.base_id || base.manifest.profile_id != manifest.profile_id ||
        base.manifest.source_kind != manifest.source_kind) {
      return refuse("Incremental archive dependency does not match");
    }
    return base;
  }

  Result<std::unordered_map<std::string, ArchiveMember>> match_files(
      const Manifest& manifest, ArchiveEntries& entries, std::unordered_map<std::string, ArchiveMember>* base) {
    std::unordered_map<std::string, ArchiveMember> files;
    // The entry walk checked this archive's own paths against each other, the
    // base's read its own; an inherited path may still clash with an own one.
    if (base != nullptr) TRY(check_folder_clashes(manifest.files));
    std::uint64_t total = 0;
    for (const FileRecord& record : manifest.files) {
      TRY(check_cancelled());
      TRY(check_portable_path(record.path));
      // The running total covers inherited files too, so the size limit applies to the whole
      // snapshot and not just to this archive's own data.
      TRY(add_archive_bytes(total, record.size));
      const bool inherited = manifest.inherited.contains(record.path);
      auto& index = inherited ? *base : entries.members;
      auto found = index.find(record.path);
      if (found == index.end()) return refuse("Missing or duplicate file");
      ArchiveMember member = std::move(found->second);
      // Removing the entry makes a second record with the same path fail the lookup above.
      index.erase(found);
      // Our own archives also keep each entry's mtime in the manifest.
      const bool mtime_differs = !inherited && manifest.format == 2 && member.mtime != record.modified;
      if (member.size != record.size || member.sha256 != record.sha256 || mtime_differs) {
        return refuse("Integrity failure: " + shown_name(record.path));
      }
      // The walk wrote just this archive's own files, so inherited ones are copied from the
      // archive that holds them. This comes before the member is moved into the result.
      if (inherited && m_staging) {
        auto target = TRY(create_restore_file(*m_staging, record.path));
        TRY(copy_verified_archive_file(member, *target));
      }
      files.emplace(record.path, std::move(member));
    }
    return files;
  }

  Result<std::filesystem::path> publish(const ArchiveChecks& kind_checks) {
    const std::filesystem::path final_path = final_restore_folder(m_staging->parent(), m_id);
    // The hook may work on the staged files, so the tree check follows it. A failure in either
    // returns before the folder is published under its final name.
    TRY(kind_checks.after_restore(m_staging->path(), m_password));
    TRY(check_restored_tree(m_staging->path()));
    TRY(m_staging->publish(final_path));
    return final_path;
  }

  platform::FileSystem& m_file_system;
  // Several members refer to the caller's arguments, so the object must not outlive the call that
  // made it; read_snapshot_archive uses it within one expression.
  const std::filesystem::path& m_archive;
  const SecretBuffer* m_password;
  const std::optional<std::filesystem::path>& m_restore_parent;
  std::string m_id;
  unsigned m_depth;
  const ArchiveCheckTable& m_checks;
  std::optional<RestoreStaging> m_staging;
  std::optional<Manifest> m_manifest;
};

}  // namespace

Result<ArchiveContents> read_snapshot_archive(const std::filesystem::path& archive, const SecretBuffer* password,
                                              const std::optional<std::filesystem::path>& restore_parent,
                                              std::string_view id, unsigned depth, const ArchiveCheckTable& checks,
                                              platform::FileSystem& file_system) {
  return ArchiveRead(archive, password, restore_parent, id, depth, checks, file_system).run();
}

Result<OpenedArchive> open_snapshot_archive(const std::filesystem::path& archive, const SecretBuffer* password,
                                            const std::optional<std::filesystem::path>& restore_parent,
                                            std::string_view snapshot_id, const ArchiveCheckTable& checks,
                                            platform::FileSystem& file_system) {
  // The id goes into the name of the restore folder, so it is tested before any file is opened;
  // the parsed value itself is not needed.
  TRY(Uuid::parse(snapshot_id));
  ArchiveContents contents =
      TRY(read_snapshot_archive(archive, password, restore_parent, snapshot_id, 0, checks, file_system));
  return OpenedArchive{std::move(contents.manifest), std::move(contents.restored)};
}

Result<OpenedArchive> check_snapshot_archive(const std::filesystem::path& archive, const SecretBuffer* password,
                                             const std::optional<std::filesystem::path>& restore_parent,
                                             const ArchiveCheckTable& checks) {
  // The caller has no snapshot id to give, so a random one serves to name the restore folder. It
  // is not compared with the id in the manifest.
  return open_snapshot_archive(archive, password, restore_parent, Uuid::random().to_string(), checks);
}

Result<std::filesystem::path> dependency_archive_path(const std::filesystem::path& folder, std::string_view base_id) {
  const Uuid parsed = TRY(Uuid::parse(base_id));
  // The UUID reader may take several spellings of one id. Requiring the text to equal its printed
  // form gives each base a single file name and keeps path separators out of it.
  if (parsed.to_string() != base_id) return refuse("Invalid archive dependency");
  return archive_file_path(folder, base_id);
}

}  // namespace moor::snapshot

#include "moor-core/snapshot/incremental/incremental_archive.h"

#include <sys/stat.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "moor-core/base/utf8.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/snapshot/archive_file.h"
#include "moor-core/snapshot/archive_limits.h"
#include "moor-core/snapshot/archive_path.h"
#include "moor-core/snapshot/archive_reader.h"
#include "moor-core/snapshot/checked_file_sink.h"
#include "moor-core/snapshot/tar_reader.h"

namespace moor::snapshot {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFilesPrefix = "files/";
constexpr std::string_view kManifestName = "manifest.json";

Error unexpected_entry() { return Error(ErrorKind::InvalidData, "Unexpected archive entry"); }

// The data of the reader's current entry, as a source for the TAR writer.
class EntryData final : public ByteSource {
 public:
  explicit EntryData(TarReader& reader) : m_reader(reader) {}
  Result<std::size_t> read(std::span<std::byte> buffer) override { return m_reader.read_data(buffer); }

 private:
  TarReader& m_reader;
};

// The base read and checked, or none when it cannot serve (then the full
// archive is kept, without a message).
Result<std::optional<ArchiveContents>> usable_base(const fs::path& base_path, std::string_view base_id,
                                                   std::string_view profile_id,
                                                   const StoredKind<SourceKind>& source_kind,
                                                   const ArchiveCheckTable& checks) {
  struct stat st {};
  if (::lstat(base_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::optional<ArchiveContents>();
  Result<ArchiveContents> base = read_snapshot_archive(base_path, nullptr, std::nullopt, base_id, 0, checks);
  if (!base) {
    if (current_token_is_cancelled()) return Error::cancelled();
    return std::optional<ArchiveContents>();
  }
  const Manifest& theirs = base->manifest;
  if (base->depth > kMaxBaseDepth || theirs.id != base_id || theirs.profile_id != profile_id ||
      theirs.source_kind != source_kind) {
    return std::optional<ArchiveContents>();
  }
  return std::optional<ArchiveContents>(std::move(base).value());
}

// The paths the base holds with the same size and digest, and whether one of
// them has data at all.
std::set<std::string> inherited_paths(const Manifest& manifest, const ArchiveContents& base, bool& saves_data) {
  std::set<std::string> inherited;
  saves_data = false;
  for (const FileRecord& file : manifest.files) {
    // The S3 index describes the whole snapshot and is checked against the
    // archive that holds it, so it is always stored again.
    if (file.path == kS3IndexPath) continue;
    const auto found = base.files.find(file.path);
    if (found == base.files.end() || found->second.size != file.size || found->second.sha256 != file.sha256) {
      continue;
    }
    inherited.insert(file.path);
    saves_data = saves_data || file.size > 0;
  }
  return inherited;
}

Result<std::string> read_long_name(TarReader& reader, std::uint64_t size) {
  if (size < kMinLongNameBytes || size > kMaxLongNameBytes) return unexpected_entry();
  std::string name(size, '\0');
  std::size_t done = 0;
  while (done < name.size()) {
    const std::size_t got =
        TRY(reader.read_data(std::as_writable_bytes(std::span(name.data() + done, name.size() - done))));
    if (got == 0) return unexpected_entry();
    done += got;
  }
  if (name.back() != '\0') return unexpected_entry();
  name.pop_back();
  return name;
}

// Copies every entry of the full archive but the inherited files into
// `writer`, with the same names, headers and data, up to manifest.json.
Result<void> copy_kept_entries(const fs::path& full, TarWriter& writer, const std::set<std::string>& inherited,
                               const Checkpoint& checkpoint) {
  auto file = TRY(open_archive_reader(full));
  TarReader reader(*file);
  std::optional<std::string> long_name;
  for (;;) {
    TRY(run_checkpoint(checkpoint));
    const std::optional<TarEntry> entry = TRY(reader.next());
    if (!entry) return unexpected_entry();  // the manifest always comes before the end
    const TarHeaderView& header = entry->header;
    if (header.type_flag == kTarTypeLongName) {
      if (long_name) return unexpected_entry();
      long_name = TRY(read_long_name(reader, header.size));
      continue;
    }
    const std::string name = long_name ? std::move(*long_name) : header.name;
    long_name.reset();
    TRY(check_utf8(name));
    if (name == kManifestName) return ok();
    if (name.size() < kFilesPrefix.size() || !name.starts_with(kFilesPrefix)) return unexpected_entry();
    const std::string path = name.substr(kFilesPrefix.size());
    if (inherited.contains(path)) continue;  // next() skips its data
    if (!header.mtime) return unexpected_entry();
    const TarBlock copy = make_file_header(name, header.size, *header.mtime);
    EntryData data(reader);
    TRY(writer.append(name, copy, header.size, data,
                      Error(ErrorKind::InvalidData, "Truncated archive file: " + shown_name(path)), {},
                      DataDigest::Skip));
  }
}

}  // namespace

Result<std::optional<ArchiveContents>> read_incremental_base(const fs::path& archive_folder, std::string_view base_id,
                                                             std::string_view profile_id,
                                                             const StoredKind<SourceKind>& source_kind,
                                                             const ArchiveCheckTable& checks) {
  const fs::path base_path = TRY(dependency_archive_path(archive_folder, base_id));
  return usable_base(base_path, base_id, profile_id, source_kind, checks);
}

Result<StagedArchive> make_incremental_archive(const fs::path& archive_folder, StagedArchive full,
                                               std::string_view base_id, const ArchiveCheckTable& checks,
                                               const IncrementalOptions& options) {
  const std::optional<ArchiveContents> base =
      TRY(read_incremental_base(archive_folder, base_id, full.manifest.profile_id, full.manifest.source_kind, checks));
  return make_incremental_archive(archive_folder, std::move(full), base_id, base, checks, options);
}

Result<StagedArchive> make_incremental_archive(const fs::path& archive_folder, StagedArchive full,
                                               std::string_view base_id, const std::optional<ArchiveContents>& base,
                                               const ArchiveCheckTable& checks, const IncrementalOptions& options) {
  TRY(dependency_archive_path(archive_folder, base_id));
  if (!base) return full;
  bool saves_data = false;
  std::set<std::string> inherited = inherited_paths(full.manifest, *base, saves_data);
  if (!saves_data) return full;

  storage::StagedFile second = TRY(storage::StagedFile::create(
      full.file.final_path(), archive_staging_prefix(full.manifest.id), options.probe, *options.file_system));
  Manifest manifest = full.manifest;
  {
    CheckedFileSink sink(second.writer());
    TarWriter writer(sink, options.checkpoint);
    TRY(copy_kept_entries(full.file.staging_path(), writer, inherited, options.checkpoint));
    manifest.base_id = std::string(base_id);
    manifest.inherited = std::move(inherited);
    TRY(write_manifest_entry(writer, manifest));
    TRY(writer.finish());
  }

  std::error_code ec;
  const std::uint64_t full_size = fs::file_size(full.file.staging_path(), ec);
  if (ec) return Error::from_errno(ec.value());
  const std::uint64_t incremental_size = fs::file_size(second.staging_path(), ec);
  if (ec) return Error::from_errno(ec.value());
  if (incremental_size >= full_size) {
    TRY(second.writer().sync());  // a failing disk fails the job either way
    return full;  // drops the second staging file
  }
  TRY(flush_and_check_archive(second, checks));
  return StagedArchive{std::move(second), std::move(manifest)};
}

}  // namespace moor::snapshot

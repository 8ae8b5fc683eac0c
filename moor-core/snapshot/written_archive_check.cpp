#include "moor-core/snapshot/written_archive_check.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "moor-core/snapshot/archive_file.h"
#include "moor-core/snapshot/archive_limits.h"
#include "moor-core/snapshot/archive_path.h"
#include "moor-core/snapshot/entry_hashers.h"
#include "moor-core/snapshot/manifest_stream.h"
#include "moor-core/snapshot/tar_reader.h"
#include "moor-core/snapshot/tar_writer.h"

namespace moor::snapshot {
namespace {

constexpr std::size_t kPiece = 64 * 1024;
// Small entries are read with the headers through this buffer; larger ones
// are hashed by the hashing threads straight from the file.
constexpr std::size_t kReadBuffer = 256 * 1024;
constexpr std::uint64_t kByOffsetFrom = 64 * 1024;
constexpr std::string_view kFilesPrefix = "files/";
constexpr std::string_view kManifestName = "manifest.json";

Error refuse(std::string text) { return Error(ErrorKind::InvalidData, std::move(text)); }
Error unsupported() { return refuse("Unsupported or incomplete snapshot"); }
Error integrity_failure(std::string_view path) { return refuse("Integrity failure: " + std::string(path)); }

// Whether a header name is "files/" + path, without building it.
bool names_file(std::string_view name, std::string_view path) {
  return name.size() == kFilesPrefix.size() + path.size() && name.starts_with(kFilesPrefix) &&
         name.substr(kFilesPrefix.size()) == path;
}

// Whether 32 raw bytes are the digest written as 64 lower-case hexadecimal digits.
bool digest_is(const crypto::Sha256Digest& digest, std::string_view hex) {
  static constexpr char kDigits[] = "0123456789abcdef";
  if (hex.size() != 2 * digest.size()) return false;
  for (std::size_t i = 0; i < digest.size(); ++i) {
    if (hex[2 * i] != kDigits[digest[i] >> 4] || hex[2 * i + 1] != kDigits[digest[i] & 0xF]) return false;
  }
  return true;
}

class WrittenCheck {
 public:
  WrittenCheck(const std::filesystem::path& archive, Manifest& manifest, const ArchiveContents* base,
               const ArchiveCheckTable& checks)
      : m_archive(archive), m_manifest(manifest), m_base(base), m_checks(checks) {}

  Result<void> run() {
    TRY(check_manifest());
    auto file = TRY(open_archive_reader(m_archive));
    FdSource raw(file->fd(), file->size());
    BufferedSource buffered(raw, kReadBuffer);
    TarReader reader(buffered);
    EntryHashers hashers(EntryHashers::default_threads());
    for (const FileRecord& record : m_manifest.files) {
      if (is_inherited(record)) continue;
      TRY(take_file(reader, hashers, *file, record));
    }
    TRY(take_manifest(reader));
    TRY(check_cancelled());
    if (TRY(reader.next())) return refuse("Manifest must be the final archive entry");
    TRY(check_tar_trailer(reader));
    TRY(compare_digests(hashers));

    const ArchiveChecks& kind_checks = m_checks.checks_for(m_manifest);
    TRY(kind_checks.check_files(m_manifest.files));
    std::optional<ArchiveMember> index;
    if (m_index) {
      index = ArchiveMember{{}, std::make_shared<const std::filesystem::path>(m_archive), m_index->data_offset,
                            m_index->size, std::nullopt};
    }
    return kind_checks.check_index(index ? &*index : nullptr, m_manifest.files);
  }

 private:
  bool is_inherited(const FileRecord& record) const {
    return !m_manifest.inherited.empty() && m_manifest.inherited.contains(record.path);
  }

  // The rules the reader applies to a manifest, on ours.
  Result<void> check_manifest() {
    const Manifest& manifest = m_manifest;
    if (manifest.format != 2 || manifest.files.empty() || manifest.files.size() > kMaxArchiveFiles) {
      return unsupported();
    }
    if (!manifest.base_id && !manifest.inherited.empty()) return refuse("Missing archive dependency");
    if (manifest.base_id && (manifest.inherited.empty() || m_base == nullptr)) {
      return refuse("Invalid incremental archive");
    }
    std::uint64_t total = 0;
    std::size_t inherited = 0;
    for (const FileRecord& record : manifest.files) {
      TRY(check_portable_path(record.path));
      if (record.size > UINT64_MAX - total) return refuse("Size overflow");
      total += record.size;
      if (total > kMaxArchiveBytes) return refuse("Archive exceeds 100 GiB");
      if (!is_inherited(record)) continue;
      ++inherited;
      const auto found = m_base->files.find(record.path);
      if (found == m_base->files.end()) return refuse("Missing or duplicate file");
      if (found->second.size != record.size || found->second.sha256 != record.sha256) {
        return integrity_failure(record.path);
      }
    }
    // Each inherited path once among the files.
    if (inherited != manifest.inherited.size()) return unsupported();
    return ok();
  }

  // The next entry, which must be there.
  static Result<TarEntry> next_entry(TarReader& reader) {
    TRY(check_cancelled());
    std::optional<TarEntry> entry = TRY(reader.next());
    if (!entry) return unsupported();
    return std::move(*entry);
  }

  // Reads the whole data of the current entry into `out` (small: checked
  // against the expected size before).
  static Result<void> read_whole(TarReader& reader, std::uint64_t size, std::string& out, std::string_view name) {
    out.resize(size);
    std::size_t done = 0;
    while (done < out.size()) {
      const std::size_t got =
          TRY(reader.read_data(std::as_writable_bytes(std::span(out.data() + done, out.size() - done))));
      if (got == 0) return refuse("Truncated archive file: " + std::string(name));
      done += got;
    }
    return ok();
  }

  Result<void> take_file(TarReader& reader, EntryHashers& hashers, const ArchiveFileReader& file,
                         const FileRecord& record) {
    TarEntry entry = TRY(next_entry(reader));
    const std::size_t name_size = kFilesPrefix.size() + record.path.size();
    if (name_size > kTarNameFieldSize) {
      // A long-name entry with the whole name, then the header with its cut.
      if (entry.header.type_flag != kTarTypeLongName || entry.header.size != name_size + 1) {
        return refuse("Missing or duplicate file");
      }
      TRY(read_whole(reader, entry.header.size, m_long_name, record.path));
      if (m_long_name.back() != '\0' || !names_file(std::string_view(m_long_name).substr(0, name_size), record.path)) {
        return refuse("Missing or duplicate file");
      }
      entry = TRY(next_entry(reader));
      m_long_name.pop_back();
      if (entry.header.name != tar_name_field(m_long_name)) return refuse("Missing or duplicate file");
    } else if (!names_file(entry.header.name, record.path)) {
      return refuse("Missing or duplicate file");
    }
    const TarHeaderView& header = entry.header;
    if (header.type_flag != '\0') return refuse("Missing or duplicate file");
    if (header.size != record.size || header.mtime != record.modified) return integrity_failure(record.path);
    if (record.path == kS3IndexPath) m_index = EntryLocation{entry.data_offset, record.size};

    hashers.begin_entry();
    if (record.size >= kByOffsetFrom && entry.data_offset <= file.size() &&
        record.size <= file.size() - entry.data_offset) {
      hashers.hash_file_range(file.fd(), entry.data_offset, record.size, record.path);  // next() skips the data
      return ok();
    }
    if (record.size == 0) hashers.commit(0, true);
    std::uint64_t done = 0;
    while (done < record.size) {
      TRY(check_cancelled());
      const std::span<std::byte> space = hashers.buffer_space();
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>({record.size - done, kPiece, space.size()}));
      const std::size_t got = TRY(reader.read_data(space.first(want)));
      if (got == 0) return refuse("Truncated archive file: " + record.path);
      done += got;
      hashers.commit(got, done == record.size);
    }
    return ok();
  }

  // manifest.json must hold exactly what the writer wrote from our manifest.
  Result<void> take_manifest(TarReader& reader) {
    const TarEntry entry = TRY(next_entry(reader));
    ManifestStream text = TRY(ManifestStream::open(m_manifest));
    const TarHeaderView& header = entry.header;
    if (header.type_flag != '\0' || header.name != kManifestName || header.size != text.size() || header.mtime != 0U) {
      return refuse("Invalid or oversized manifest");
    }
    std::vector<std::byte> stored(kPiece);
    std::vector<std::byte> expected(kPiece);
    std::uint64_t done = 0;
    while (done < text.size()) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, text.size() - done));
      const std::size_t got = TRY(reader.read_data(std::span(stored).first(want)));
      if (got == 0) return refuse("Truncated archive file: manifest.json");
      if (TRY(read_full(text, std::span(expected).first(got))) != got ||
          std::memcmp(stored.data(), expected.data(), got) != 0) {
        return refuse("Invalid or oversized manifest");
      }
      done += got;
    }
    return ok();
  }

  Result<void> compare_digests(EntryHashers& hashers) {
    Result<std::vector<crypto::Sha256Digest>> finished = hashers.finish();
    if (!finished) {
      if (is_cancelled_error(finished.error())) TRY(check_cancelled());
      return finished.error();
    }
    std::size_t next = 0;
    for (const FileRecord& record : m_manifest.files) {
      if (is_inherited(record)) continue;
      if (!digest_is((*finished)[next++], record.sha256)) return integrity_failure(record.path);
    }
    return ok();
  }

  const std::filesystem::path& m_archive;
  Manifest& m_manifest;  // only for encoding it again
  const ArchiveContents* m_base;
  const ArchiveCheckTable& m_checks;
  std::string m_long_name;  // reused for every long name
  std::optional<EntryLocation> m_index;
};

}  // namespace

Result<void> check_written_archive(const std::filesystem::path& archive, Manifest& manifest,
                                   const ArchiveContents* base, const ArchiveCheckTable& checks) {
  if (base != nullptr && !archive_files_unchanged(base->read_files)) {
    TRY(check_snapshot_archive(archive, nullptr, std::nullopt, checks));
    return ok();
  }
  return WrittenCheck(archive, manifest, base, checks).run();
}

}  // namespace moor::snapshot

#include "moor-core/snapshot/written_archive_check.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "moor-core/base/thread_name.h"
#include "moor-core/base/ui_language.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/crypto/sha256.h"
#include "moor-core/platform/file_handle.h"
#include "moor-core/snapshot/archive_file.h"
#include "moor-core/snapshot/archive_limits.h"
#include "moor-core/snapshot/archive_path.h"
#include "moor-core/snapshot/entry_hashers.h"
#include "moor-core/snapshot/folder_clash.h"
#include "moor-core/snapshot/manifest_stream.h"
#include "moor-core/snapshot/tar_writer.h"

namespace moor::snapshot {
namespace {

constexpr std::size_t kPiece = 64 * 1024;
// What a checking thread reads at a time, and about how much of the archive
// one run of entries covers.
constexpr std::size_t kReadBuffer = 256 * 1024;
constexpr std::uint64_t kChunkBytes = 4 * 1024 * 1024;
constexpr std::string_view kFilesPrefix = "files/";
constexpr std::string_view kManifestName = "manifest.json";

Error refuse(std::string text) { return Error(ErrorKind::InvalidData, std::move(text)); }
Error unsupported() { return refuse("Unsupported or incomplete snapshot"); }
Error integrity_failure(std::string_view path) { return refuse("Integrity failure: " + std::string(path)); }

// Whether 32 raw bytes are the digest written as 64 lower-case hexadecimal digits.
bool digest_is(const crypto::Sha256Digest& digest, std::string_view hex) {
  static constexpr char kDigits[] = "0123456789abcdef";
  if (hex.size() != 2 * digest.size()) return false;
  for (std::size_t i = 0; i < digest.size(); ++i) {
    if (hex[2 * i] != kDigits[digest[i] >> 4] || hex[2 * i + 1] != kDigits[digest[i] & 0xF]) return false;
  }
  return true;
}

// Reads a range of the archive file forward with pread through a buffer of
// its own, so that several threads check ranges of one file at once.
class RangeReader {
 public:
  RangeReader(int fd, std::uint64_t offset, std::span<std::byte> buffer)
      : m_fd(fd), m_offset(offset), m_buffer(buffer) {}

  // The next `size` bytes, at most the buffer's length at a time; fewer only
  // where the file ends.
  Result<std::span<const std::byte>> next(std::size_t size) {
    const std::size_t done = TRY(platform::read_at(m_fd, m_offset, m_buffer.first(std::min(size, m_buffer.size()))));
    m_offset += done;
    return std::span<const std::byte>(m_buffer.data(), done);
  }

  // Whether the next bytes are exactly `expected` (false also where the file ends).
  Result<bool> matches(std::span<const std::byte> expected) {
    while (!expected.empty()) {
      const std::span<const std::byte> got = TRY(next(expected.size()));
      if (got.empty() || std::memcmp(got.data(), expected.data(), got.size()) != 0) return false;
      expected = expected.subspan(got.size());
    }
    return true;
  }

  Result<bool> zeros(std::uint64_t count) {
    while (count > 0) {
      const std::span<const std::byte> got =
          TRY(next(static_cast<std::size_t>(std::min<std::uint64_t>(count, kPiece))));
      if (got.empty() || !std::all_of(got.begin(), got.end(), [](std::byte b) { return b == std::byte{0}; })) {
        return false;
      }
      count -= got.size();
    }
    return true;
  }

 private:
  int m_fd;
  std::uint64_t m_offset;
  std::span<std::byte> m_buffer;
};

// The entries of a run of records, checked by one thread.
struct Chunk {
  std::size_t first = 0;  // index into the manifest's files
  std::size_t end = 0;
  std::uint64_t offset = 0;  // where the first one's entry starts
};

class WrittenCheck {
 public:
  WrittenCheck(const std::filesystem::path& archive, Manifest& manifest, const ArchiveContents* base,
               const ArchiveCheckTable& checks)
      : m_archive(archive), m_manifest(manifest), m_base(base), m_checks(checks) {}

  Result<void> run() {
    TRY(check_manifest());
    auto file = TRY(open_archive_reader(m_archive));
    m_fd = file->fd();
    m_file_size = file->size();
    const std::uint64_t manifest_offset = plan_chunks();
    TRY(check_entries());
    TRY(check_manifest_entry(manifest_offset));

    const ArchiveChecks& kind_checks = m_checks.checks_for(m_manifest);
    TRY(kind_checks.check_files(m_manifest.files));
    std::optional<ArchiveMember> index;
    if (m_index) {
      index = ArchiveMember{{},
                            std::make_shared<const std::filesystem::path>(m_archive),
                            m_index->data_offset,
                            m_index->size,
                            std::nullopt};
    }
    return kind_checks.check_index(index ? &*index : nullptr, m_manifest.files);
  }

 private:
  bool is_inherited(const FileRecord& record) const {
    return !m_manifest.inherited.empty() && m_manifest.inherited.contains(record.path);
  }

  // The rules the reader applies to a manifest and to the names of the
  // entries, on ours: what the writer lets through (a name too long for a
  // long-name entry, a path that is a file here and a folder there, as a
  // broken server may list them) must not become an archive that no read
  // accepts.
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
    FolderClashCheck stored_folders;
    for (const FileRecord& record : manifest.files) {
      TRY(check_portable_path(record.path));
      TRY(add_archive_bytes(total, record.size));
      if (!is_inherited(record)) {
        const std::size_t name_size = kFilesPrefix.size() + record.path.size();
        if (name_size > kTarNameFieldSize) TRY(check_long_name_size(name_size + 1));
        if (auto clash = stored_folders.add(record.path)) return folder_clash_error(*clash);
        continue;
      }
      ++inherited;
      const auto found = m_base->files.find(record.path);
      if (found == m_base->files.end()) return refuse("Missing or duplicate file");
      if (found->second.size != record.size || found->second.sha256 != record.sha256) {
        return integrity_failure(record.path);
      }
    }
    // Each inherited path once among the files.
    if (inherited != manifest.inherited.size()) return unsupported();
    // The stored paths went against each other above; an inherited one may
    // still clash with a stored one.
    if (m_base != nullptr) TRY(check_folder_clashes(manifest.files));
    return ok();
  }

  // Where every stored file's entry lies follows from the records: they are
  // cut into runs of about kChunkBytes for the checking threads. Returns
  // where manifest.json's entry starts.
  std::uint64_t plan_chunks() {
    std::uint64_t offset = 0;
    Chunk chunk;
    for (std::size_t i = 0; i < m_manifest.files.size(); ++i) {
      const FileRecord& record = m_manifest.files[i];
      if (is_inherited(record)) continue;
      if (record.path == kS3IndexPath) {
        m_index = EntryLocation{offset + tar_entry_bytes(kFilesPrefix.size() + record.path.size(), 0), record.size};
      }
      offset += tar_entry_bytes(kFilesPrefix.size() + record.path.size(), record.size);
      if (offset - chunk.offset >= kChunkBytes) {
        chunk.end = i + 1;
        m_chunks.push_back(chunk);
        chunk = Chunk{i + 1, i + 1, offset};
      }
    }
    chunk.end = m_manifest.files.size();
    if (chunk.end > chunk.first) m_chunks.push_back(chunk);
    return offset;
  }

  // Every run on the checking threads; the first failure in file order wins.
  Result<void> check_entries() {
    const std::size_t threads = std::min(EntryHashers::default_threads(), m_chunks.size());
    std::vector<std::thread> workers;
    // A Stop that a checking thread notices is told in the job's language.
    const CancelTokenPtr token = current_cancel_token();
    const UiLanguage language = current_ui_language();
    for (std::size_t t = 1; t < threads; ++t) {
      workers.emplace_back([this, token, language] {
        try {
          set_thread_name("quillmoor-verify");
          const CancelScope scope(token);
          const UiLanguageScope language_scope(language);
          work();
        } catch (...) {
          fail(0, Error(ErrorKind::Other, "Out of memory while checking the archive"));
        }
      });
    }
    work();
    for (std::thread& worker : workers) worker.join();
    if (m_failure) return std::move(m_failure->second);
    return ok();
  }

  void work() {
    std::unique_ptr<std::byte[]> buffer;
    try {
      buffer = std::make_unique_for_overwrite<std::byte[]>(kReadBuffer);
    } catch (...) {
      fail(0, Error(ErrorKind::Other, "Out of memory while checking the archive"));
      return;
    }
    crypto::Sha256 hasher;
    for (;;) {
      const std::size_t next = m_next_chunk.fetch_add(1);
      if (next >= m_chunks.size()) return;
      const Chunk& chunk = m_chunks[next];
      RangeReader reader(m_fd, chunk.offset, std::span(buffer.get(), kReadBuffer));
      for (std::size_t i = chunk.first; i < chunk.end; ++i) {
        const FileRecord& record = m_manifest.files[i];
        if (is_inherited(record)) continue;
        if (failed_before(i)) return;
        Result<void> checked = check_entry(reader, hasher, record);
        if (!checked) {
          fail(i, std::move(checked).error());
          break;
        }
      }
    }
  }

  // One entry: every byte as the writer makes it, the data by its digest.
  Result<void> check_entry(RangeReader& reader, crypto::Sha256& hasher, const FileRecord& record) {
    TRY(check_cancelled());
    std::string name = file_entry_name(record.path);
    // Another name where this file's should be: the archive and the records
    // disagree on which files there are.
    if (tar_needs_long_name(name)) {
      name.push_back('\0');
      const bool long_name = TRY(reader.matches(make_long_name_header(name.size() - 1))) &&
                             TRY(reader.matches(as_bytes(name))) && TRY(reader.zeros(tar_padding(name.size())));
      name.pop_back();
      if (!long_name) return refuse("Missing or duplicate file");
    }
    const TarBlock expected = make_file_header(name, record.size, record.modified);
    const std::span<const std::byte> header = TRY(reader.next(kTarBlockSize));
    if (header.size() < kTarBlockSize) return refuse("Truncated archive file: " + record.path);
    if (std::memcmp(header.data(), expected.data(), kTarNameFieldSize) != 0)
      return refuse("Missing or duplicate file");
    if (std::memcmp(header.data(), expected.data(), kTarBlockSize) != 0) return integrity_failure(record.path);
    std::uint64_t done = 0;
    while (done < record.size) {
      if (done % (4 * kReadBuffer) == 0) TRY(check_cancelled());
      const std::span<const std::byte> got =
          TRY(reader.next(static_cast<std::size_t>(std::min<std::uint64_t>(record.size - done, kReadBuffer))));
      if (got.empty()) {
        (void)hasher.finish();  // starts over for the next entry
        return refuse("Truncated archive file: " + record.path);
      }
      hasher.update(as_text(got));
      done += got.size();
    }
    if (!digest_is(hasher.finish(), record.sha256) || !TRY(reader.zeros(tar_padding(record.size)))) {
      return integrity_failure(record.path);
    }
    return ok();
  }

  bool failed_before(std::size_t index) {
    std::lock_guard lock(m_failure_mutex);
    return m_failure && m_failure->first < index;
  }

  void fail(std::size_t index, Error error) {
    std::lock_guard lock(m_failure_mutex);
    if (!m_failure || index < m_failure->first) m_failure.emplace(index, std::move(error));
  }

  // manifest.json holds exactly what the writer wrote from our manifest, and
  // exactly the end marker follows.
  Result<void> check_manifest_entry(std::uint64_t offset) {
    ManifestStream text = TRY(ManifestStream::open(m_manifest));
    std::vector<std::byte> buffer(kPiece);
    RangeReader reader(m_fd, offset, buffer);
    if (!TRY(reader.matches(make_file_header(kManifestName, text.size(), 0)))) {
      return refuse("Invalid or oversized manifest");
    }
    std::vector<std::byte> expected(kPiece);
    std::uint64_t done = 0;
    while (done < text.size()) {
      TRY(check_cancelled());
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, text.size() - done));
      if (TRY(read_full(text, std::span(expected).first(want))) != want)
        return refuse("Invalid or oversized manifest");
      if (!TRY(reader.matches(std::span(expected).first(want)))) return refuse("Invalid or oversized manifest");
      done += want;
    }
    if (!TRY(reader.zeros(tar_padding(text.size())))) return refuse("Invalid or oversized manifest");
    const std::uint64_t end = offset + kTarBlockSize + text.size() + tar_padding(text.size());
    if (m_file_size > end + 2 * kTarBlockSize) return refuse("Invalid data after TAR end marker");
    if (m_file_size < end + 2 * kTarBlockSize || !TRY(reader.zeros(2 * kTarBlockSize))) {
      return refuse("Missing TAR end marker");
    }
    return ok();
  }

  const std::filesystem::path& m_archive;
  Manifest& m_manifest;  // only for encoding it again
  const ArchiveContents* m_base;
  const ArchiveCheckTable& m_checks;
  int m_fd = -1;
  std::uint64_t m_file_size = 0;
  std::vector<Chunk> m_chunks;
  std::atomic<std::size_t> m_next_chunk{0};
  std::mutex m_failure_mutex;
  std::optional<std::pair<std::size_t, Error>> m_failure;  // guarded by m_failure_mutex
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

/*
 * Walks the TAR stream of an archive once and returns its file members with their digests, the
 * manifest text and the place of the S3 index entry. Each entry passes through one dispatcher that
 * enforces the order: a long name directly before its file, the manifest last. File data is hashed
 * on other threads, fed by file offset or through buffers filled here, so the digests join their
 * members only after the walk. Whether the members match the manifest is not decided here.
 */
#include "moor-core/snapshot/archive_entries.h"

#include <algorithm>
#include <vector>

#include "moor-core/base/utf8.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/crypto/encoding.h"
#include "moor-core/snapshot/archive_limits.h"
#include "moor-core/snapshot/archive_path.h"
#include "moor-core/snapshot/entry_hashers.h"
#include "moor-core/snapshot/folder_clash.h"
#include "moor-core/snapshot/tar_reader.h"

namespace moor::snapshot {
namespace {

constexpr std::size_t kPiece = 64 * 1024;
constexpr std::string_view kFilesPrefix = "files/";
constexpr std::string_view kManifestName = "manifest.json";

Error refuse(std::string text) { return Error(ErrorKind::InvalidData, std::move(text)); }
Error invalid_long_name() { return refuse("Invalid long archive filename"); }

// The whole data of a small entry (a long name or the manifest, both bounded
// by their limits before this is called).
Result<std::string> read_whole(TarReader& reader, std::uint64_t size, std::string_view name) {
  std::string data;
  std::vector<std::byte> buffer(kPiece);
  while (data.size() < size) {
    const std::size_t got = TRY(reader.read_data(buffer));
    // No bytes before the announced size is reached means that the stream ended inside the entry.
    if (got == 0) return refuse("Truncated archive file: " + shown_name(name));
    data.append(reinterpret_cast<const char*>(buffer.data()), got);
  }
  return data;
}

class EntryWalk {
 public:
  // The options are held by reference, so they must outlive the walk.
  EntryWalk(ByteSource& stream, const EntryWalkOptions& options) : m_reader(stream), m_options(options) {}

  Result<ArchiveEntries> run() {
    for (;;) {
      TRY(run_checkpoint(m_options.checkpoint));
      auto entry = TRY(m_reader.next());
      if (!entry) break;
      TRY(take(*entry));
    }
    if (m_pending_name) return refuse("Missing file after long archive filename");
    TRY(check_tar_trailer(m_reader));
    if (!m_manifest_read) return refuse("Missing manifest");
    // Last, because it waits for the hashing threads; a malformed archive is refused before that
    // wait.
    TRY(collect_digests());
    return std::move(m_out);
  }

 private:
  Result<void> take(const TarEntry& entry) {
    const TarHeaderView& header = entry.header;
    // Tested before the type, so a long name after the manifest is refused as well.
    if (m_manifest_read) return refuse("Manifest must be the final archive entry");
    if (header.type_flag == kTarTypeLongName) return take_long_name(header);
    // Old TAR writers mark a regular file with a zero byte instead of '0', so both are taken.
    if (header.type_flag != kTarTypeRegular && header.type_flag != '\0') {
      return refuse("Only regular files are accepted");
    }
    std::string name;
    if (m_pending_name) {
      name = std::move(*m_pending_name);
      // Moving the string out leaves the optional engaged. Without the reset, the next long name
      // or the end of the archive would be refused as if this name were still waiting.
      m_pending_name.reset();
    } else {
      if (utf8_error_index(header.name)) return refuse("Invalid filename");
      name = header.name;
    }
    TRY(check_portable_path(name));
    if (name == kManifestName) return take_manifest(header);
    if (name.size() < kFilesPrefix.size() || !name.starts_with(kFilesPrefix)) {
      return refuse("Unexpected archive entry");
    }
    // The members are keyed without the prefix: "files/a/b.txt" is stored as "a/b.txt".
    return take_file(entry, name.substr(kFilesPrefix.size()));
  }

  Result<void> take_long_name(const TarHeaderView& header) {
    if (m_pending_name) return invalid_long_name();
    // The size comes from the header, so it is bounded before read_whole gathers that many bytes
    // in memory.
    TRY(check_long_name_size(header.size));
    std::string name = TRY(read_whole(m_reader, header.size, header.name));
    if (name.back() != '\0') return refuse("Missing archive filename terminator");
    name.pop_back();
    TRY(check_utf8(name));
    m_pending_name = std::move(name);
    return ok();
  }

  Result<void> take_manifest(const TarHeaderView& header) {
    if (header.size > kMaxManifestBytes) return invalid_manifest_error();
    m_out.manifest_json = TRY(read_whole(m_reader, header.size, kManifestName));
    // The handler runs before the trailer is checked and the digests are collected, so its success
    // does not yet mean that the archive is sound.
    if (m_options.on_manifest) {
      TRY(m_options.on_manifest(m_out.manifest_json));
      // Decoded by the handler: the text of a large archive's manifest is
      // not held beside the decoded records.
      std::string().swap(m_out.manifest_json);
    }
    // A flag is needed because manifest_json is empty again once a handler has run.
    m_manifest_read = true;
    return ok();
  }

  Result<void> take_file(const TarEntry& entry, std::string path) {
    const std::uint64_t size = entry.header.size;
    // Tested before the file is added: file number kMaxArchiveFiles still passes and the one after
    // it is refused.
    if (m_out.members.contains(path) || m_out.members.size() >= kMaxArchiveFiles) {
      return refuse("Duplicate filename or file count limit");
    }
    // Before anything is restored: the restore would fail on the second path
    // with a text about letter case that does not apply.
    if (auto clash = m_folders.add(path)) return folder_clash_error(*clash);
    if (path == kS3IndexPath) m_out.s3_index = EntryLocation{entry.data_offset, size};
    // Counted from the header, so a total over the limit ends the walk before this entry's data is
    // read.
    TRY(add_archive_bytes(m_out.total_size, size));

    std::unique_ptr<RestoreFile> target;
    if (m_options.open_restore_file) target = TRY(m_options.open_restore_file(path));
    // The data is hashed on the hashing threads; the digest joins the member
    // when the walk is done.
    const std::size_t hashed_entry = m_hashers.begin_entry();
    // The file must hold the same bytes as the stream, since offsets in one are used in the other.
    // Testing the offset first keeps the subtraction from wrapping. With a file of 1000 bytes, an
    // entry at 900 of size 200 fails 200 <= 100 and goes to the loop below, which reports the
    // truncation. A restore also takes the loop, because it needs the data here.
    if (!target && m_options.file && entry.data_offset <= m_options.file->size &&
        size <= m_options.file->size - entry.data_offset) {
      // Read by offset on a hashing thread; next() passes over the data.
      m_hashers.hash_file_range(m_options.file->fd, entry.data_offset, size, path);
      ArchiveMember member{{}, m_options.archive, entry.data_offset, size, entry.header.mtime};
      ArchiveMember& stored = m_out.members.emplace(std::move(path), std::move(member)).first->second;
      m_unhashed.emplace_back(&stored, hashed_entry);
      return ok();
    }
    // The loop does not run for an empty file, so its end is marked here; otherwise its digest
    // would not be completed.
    if (size == 0) m_hashers.commit(0, true);
    std::uint64_t done = 0;
    while (done < size) {
      TRY(run_checkpoint(m_options.checkpoint));
      const std::span<std::byte> space = m_hashers.buffer_space();
      // Limited by the bytes left, kPiece and the free buffer. A file of 100000 bytes comes as
      // 65536 and then 34464 when the reads are full and the buffer has room.
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>({size - done, kPiece, space.size()}));
      const std::size_t got = TRY(m_reader.read_data(space.first(want)));
      if (got == 0) break;
      // Written before the commit, which hands these bytes to the hashing threads.
      if (target) TRY(target->write(space.first(got)));
      done += got;
      m_hashers.commit(got, done == size);
    }
    if (done < size) return refuse("Truncated archive file: " + shown_name(path));
    if (target) TRY(target->finish());
    ArchiveMember member{{}, m_options.archive, entry.data_offset, size, entry.header.mtime};
    // m_unhashed keeps the address of the stored member, so members must not move its elements
    // when later files are added.
    ArchiveMember& stored = m_out.members.emplace(std::move(path), std::move(member)).first->second;
    m_unhashed.emplace_back(&stored, hashed_entry);
    return ok();
  }

  // Every member gets the digest of its data from the hashing threads.
  Result<void> collect_digests() {
    Result<std::vector<crypto::Sha256Digest>> finished = m_hashers.finish();
    if (!finished) {
      // Stopped between reads: the walk's own checkpoint says how.
      if (is_cancelled_error(finished.error())) TRY(run_checkpoint(m_options.checkpoint));
      return finished.error();
    }
    const std::vector<crypto::Sha256Digest> digests = std::move(finished).value();
    // The number from begin_entry is the index into the digests.
    for (auto& [member, entry] : m_unhashed) member->sha256 = crypto::hex_encode(digests[entry]);
    m_unhashed.clear();
    return ok();
  }

  TarReader m_reader;
  const EntryWalkOptions& m_options;
  ArchiveEntries m_out;
  EntryHashers m_hashers{EntryHashers::default_threads()};
  // Members whose digest is still being computed, with their entry number.
  std::vector<std::pair<ArchiveMember*, std::size_t>> m_unhashed;
  std::optional<std::string> m_pending_name;
  FolderClashCheck m_folders;
  bool m_manifest_read = false;
};

}  // namespace

Result<void> check_long_name_size(std::uint64_t size) {
  if (size < kMinLongNameBytes || size > kMaxLongNameBytes) return invalid_long_name();
  return ok();
}

Result<void> check_tar_trailer(TarReader& reader) {
  std::vector<std::byte> buffer(kPiece);
  std::uint64_t total = 0;
  for (;;) {
    const std::size_t got = TRY(reader.read_rest(buffer));
    if (got == 0) break;
    total += got;
    // Tested on each piece, so endless padding stops the read as soon as it passes the limit.
    if (total > kMaxTrailingZeroBytes || !is_zero_block(std::span(buffer).first(got))) {
      return refuse("Invalid data after TAR end marker");
    }
  }
  // The rest must be at least one block and whole blocks only: with TAR's 512-byte blocks, an
  // empty rest and one of 700 zero bytes are both refused.
  if (total < kTarBlockSize || total % kTarBlockSize != 0) return refuse("Missing TAR end marker");
  return ok();
}

Result<ArchiveEntries> read_archive_entries(ByteSource& tar_stream, const EntryWalkOptions& options) {
  return EntryWalk(tar_stream, options).run();
}

Error invalid_manifest_error(std::optional<Error> cause) {
  Error error = refuse("Invalid or oversized manifest");
  // The shown text stays the same for every cause; the detail travels behind it.
  if (cause) error.set_cause(std::move(*cause));
  return error;
}

}  // namespace moor::snapshot

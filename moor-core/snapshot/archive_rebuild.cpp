#include "moor-core/snapshot/archive_rebuild.h"

#include <algorithm>
#include <vector>

#include "moor-core/platform/file_handle.h"
#include "moor-core/snapshot/archive_assembly.h"
#include "moor-core/snapshot/archive_file.h"
#include "moor-core/snapshot/checked_file_sink.h"

namespace moor::snapshot {
namespace {

// Bytes moved per read and write.
constexpr std::size_t kPiece = 1048576;

Error unexpected_entry() { return Error(ErrorKind::InvalidData, "Unexpected archive entry"); }

// Writes over bytes the staging file already holds, from a place set
// between entries: a TarWriter's sink for the entries that fill the gaps.
class OverwriteSink final : public ByteSink {
 public:
  explicit OverwriteSink(storage::CheckedFileWriter& file) : m_file(file) {}
  void move_to(std::uint64_t offset) { m_offset = offset; }
  Result<void> write(std::span<const std::byte> data) override {
    TRY(m_file.write_over(m_offset, data));
    m_offset += data.size();
    return ok();
  }

 private:
  storage::CheckedFileWriter& m_file;
  std::uint64_t m_offset = 0;
};

// Moves `size` bytes of the file read through `reader` from `from` to the
// later place `to`, the last piece first: a piece never lands on bytes that
// are still to move.
Result<void> move_back(const platform::FileHandle& reader, storage::CheckedFileWriter& file, std::uint64_t from,
                       std::uint64_t to, std::uint64_t size, std::span<std::byte> buffer,
                       const Checkpoint& checkpoint) {
  while (size > 0) {
    TRY(run_checkpoint(checkpoint));
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size));
    size -= n;
    const std::span<std::byte> piece = buffer.first(n);
    if (TRY(platform::read_at(reader.fd(), from + size, piece)) != n) return unexpected_entry();
    TRY(file.write_over(to + size, piece));
  }
  return ok();
}

}  // namespace

Result<void> rebuild_full_archive(storage::StagedFile& staged, std::uint64_t files_end, Manifest& manifest,
                                  const std::set<std::string>& inherited, const ArchiveContents& base,
                                  const Checkpoint& checkpoint) {
  std::uint64_t stored_end = 0;
  std::uint64_t full_end = 0;
  for (const FileRecord& record : manifest.files) {
    const std::uint64_t bytes = tar_entry_bytes(file_entry_name(record.path).size(), record.size);
    full_end += bytes;
    if (!inherited.contains(record.path)) stored_end += bytes;
  }
  if (stored_end != files_end) return unexpected_entry();
  storage::CheckedFileWriter& file = staged.writer();
  const platform::FileHandle reader = TRY(platform::open_file(staged.staging_path(), platform::OpenMode::Read));

  // The file grows to the full archive's entries; the new bytes are zeros
  // until the moves and the inherited entries cover them.
  std::vector<std::byte> buffer(kPiece);
  TRY(file.truncate(files_end));
  for (std::uint64_t at = files_end; at < full_end;) {
    TRY(run_checkpoint(checkpoint));
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), full_end - at));
    TRY(file.write(std::span(buffer).first(n)));
    at += n;
  }
  // The stored entries move back, the last first, each past the inherited
  // entries that come before it.
  std::uint64_t from = files_end;
  std::uint64_t to = full_end;
  for (auto record = manifest.files.rbegin(); record != manifest.files.rend(); ++record) {
    const std::uint64_t bytes = tar_entry_bytes(file_entry_name(record->path).size(), record->size);
    to -= bytes;
    if (inherited.contains(record->path)) continue;
    from -= bytes;
    if (to != from) TRY(move_back(reader, file, from, to, bytes, buffer, checkpoint));
  }
  // The inherited entries fill the gaps, their data from the base.
  {
    OverwriteSink sink(file);
    TarWriter writer(sink, checkpoint);
    std::uint64_t at = 0;
    for (const FileRecord& record : manifest.files) {
      const std::string name = file_entry_name(record.path);
      const std::uint64_t bytes = tar_entry_bytes(name.size(), record.size);
      if (inherited.contains(record.path)) {
        const auto member = base.files.find(record.path);
        if (member == base.files.end()) return unexpected_entry();
        auto data = TRY(open_archive_member_reader(member->second));
        sink.move_to(at);
        TRY(writer.append(name, make_file_header(name, record.size, record.modified), record.size, *data,
                          Error(ErrorKind::InvalidData, "Truncated archive file: " + record.path), {},
                          DataDigest::Skip));
        TRY(writer.flush());
      }
      at += bytes;
    }
  }
  // The manifest follows the full archive's entries.
  CheckedFileSink sink(file);
  TarWriter writer(sink, checkpoint);
  TRY(write_manifest_entry(writer, manifest));
  return writer.finish();
}

}  // namespace moor::snapshot

#include "moor-core/snapshot/archive_rebuild.h"

#include "moor-core/snapshot/archive_assembly.h"
#include "moor-core/snapshot/archive_file.h"
#include "moor-core/snapshot/checked_file_sink.h"
#include "moor-core/snapshot/tar_reader.h"

namespace moor::snapshot {
namespace {

Error unexpected_entry() { return Error(ErrorKind::InvalidData, "Unexpected archive entry"); }

// The data of the reader's current entry, as a source for the TAR writer.
class EntryData final : public ByteSource {
 public:
  explicit EntryData(TarReader& reader) : m_reader(reader) {}
  Result<std::size_t> read(std::span<std::byte> buffer) override { return m_reader.read_data(buffer); }

 private:
  TarReader& m_reader;
};

}  // namespace

Result<storage::StagedFile> rebuild_full_archive(const storage::StagedFile& incremental, Manifest& manifest,
                                                 const std::set<std::string>& inherited, const ArchiveContents& base,
                                                 const storage::FreeSpaceProbe& probe, const Checkpoint& checkpoint,
                                                 platform::FileSystem& file_system) {
  auto file = TRY(open_archive_reader(incremental.staging_path()));
  TarReader reader(*file);
  storage::StagedFile full = TRY(
      storage::StagedFile::create(incremental.final_path(), archive_staging_prefix(manifest.id), probe, file_system));
  {
    CheckedFileSink sink(full.writer());
    TarWriter writer(sink, checkpoint);
    for (const FileRecord& record : manifest.files) {
      TRY(run_checkpoint(checkpoint));
      const std::string name = file_entry_name(record.path);
      const TarBlock header = make_file_header(name, record.size, record.modified);
      const Error truncated(ErrorKind::InvalidData, "Truncated archive file: " + record.path);
      if (inherited.contains(record.path)) {
        const auto member = base.files.find(record.path);
        if (member == base.files.end()) return unexpected_entry();
        auto data = TRY(open_archive_member_reader(member->second));
        TRY(writer.append(name, header, record.size, *data, truncated, {}, DataDigest::Skip));
        continue;
      }
      std::optional<TarEntry> entry = TRY(reader.next());
      if (entry && entry->header.type_flag == kTarTypeLongName) entry = TRY(reader.next());  // the name is ours
      if (!entry || entry->header.size != record.size) return unexpected_entry();
      EntryData data(reader);
      TRY(writer.append(name, header, record.size, data, truncated, {}, DataDigest::Skip));
    }
    TRY(write_manifest_entry(writer, manifest));
    TRY(writer.finish());
  }
  return full;
}

}  // namespace moor::snapshot

/*
 * Copies chunks of listed files into the TAR archive and returns one FileRecord for each.
 * run_snapshot_batches picks the way: lanes, whose streams append_lane_file consumes, or a loop
 * over copy_source_file. Both settle the inheritance window before they append to the archive
 * themselves, and note the writer's position first, so that an entry can be taken back when the
 * base holds the same data. flush_copy_batch sends a pending batch the same way and moves the
 * records into the manifest.
 */
#include "moor-core/snapshot/snapshot_batches.h"

#include <algorithm>

#include "moor-core/base/utf8.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/snapshot/archive_path.h"
#include "moor-core/snapshot/hashing_progress_reader.h"
#include "moor-core/texts/remote_texts.h"

namespace moor::snapshot {
namespace {

// The content of a lane stream as a byte source.
class LaneContent final : public ByteSource {
 public:
  explicit LaneContent(LaneStreamReader& stream) : m_stream(stream) {}
  Result<std::size_t> read(std::span<std::byte> buffer) override { return read_lane_stream(m_stream, buffer); }

 private:
  LaneStreamReader& m_stream;
};

// All work items are built before the lanes start, so one refused path fails the batch before any
// transfer.
Result<std::vector<BatchRecord>> collect_batch_records(SnapshotSource& source, std::span<const SourceFile> files) {
  std::vector<BatchRecord> records;
  records.reserve(files.size());
  for (const SourceFile& file : files) records.push_back(TRY(source.collect_batch_record(file)));
  return records;
}

// Takes the entry written from `start` back out of the archive when the base
// holds the same data: the file is then inherited.
Result<void> keep_or_inherit(TarWriter& writer, std::uint64_t start, const ArchiveMember* candidate,
                             InheritanceWindow* incremental, const FileRecord& record) {
  // A candidate comes only from the window, so once this line is passed `incremental` is not null.
  if (candidate == nullptr || !Inheritance::same_data(*candidate, record.sha256)) return ok();
  // The rollback goes to `start`, so it has to happen before another entry is appended behind this
  // one.
  TRY(writer.rollback(start));
  incremental->inheritance().inherit(record.path, record.size);
  return ok();
}

// Null without a window, so a full archive runs through the same steps as an incremental one and
// simply keeps every entry.
const ArchiveMember* candidate_of(InheritanceWindow* incremental, const std::string& path, std::uint64_t size) {
  return incremental != nullptr ? incremental->inheritance().candidate(path, size) : nullptr;
}

Result<std::vector<FileRecord>> run_over_lanes(TarWriter& writer, SnapshotSource& source, WrittenPaths& written,
                                               const std::vector<TransferLane*>& lanes,
                                               std::span<const SourceFile> files, std::uint64_t first_index,
                                               std::uint64_t total, InheritanceWindow* incremental) {
  const std::vector<BatchRecord> records = TRY(collect_batch_records(source, files));
  const LaneBatchFiles batch{records, first_index, total};
  auto consume = [&](const BatchRecord& record, LaneStreamReader& stream) -> Result<FileRecord> {
    return append_lane_file(writer, record, record.archive_path, written, stream, incremental);
  };
  return run_transfer_lane_batch(std::span<TransferLane* const>(lanes), batch, consume);
}

}  // namespace

Error copy_error(const Error& error, std::string_view archive_path) {
  // These two pass unwrapped: callers must still recognise a cancellation, and the shrink error
  // already names the path.
  if (is_cancelled_error(error) || error.reason() == ErrorReason::SourceShrank) return error;
  // The kind is handed on, so code that decides by kind sees the same one behind the added text.
  return error.context(format_text(texts::kCouldNotCopy, {{"name", std::string(archive_path)}}), error.kind());
}

Result<FileRecord> append_lane_file(TarWriter& writer, const BatchRecord& file, std::string_view archive_path,
                                    WrittenPaths& written, LaneStreamReader& stream, InheritanceWindow* incremental) {
  const std::int64_t modified = TRY(read_lane_metadata(stream));
  // Checked before the cast to unsigned, where -1 would become 18446744073709551615.
  if (modified < 0) return copy_error(Error(ErrorKind::InvalidData, "Modification time before 1970"), archive_path);
  // The listed time only serves to build the header, and the lane's own time replaces it below. A
  // listed -5 becomes 0 here; if the lane then reports 1000, header and record both carry 1000.
  const auto listed_mtime = static_cast<std::uint64_t>(std::max<std::int64_t>(file.modified, 0));
  TarBlock header = TRY(make_tar_file_header(file.size, listed_mtime, archive_path, written));
  set_header_mtime(header, static_cast<std::uint64_t>(modified));
  // Files held in the window are decided before this entry is written. `start` is read after that,
  // so a rollback of this entry cannot reach anything that settling wrote.
  if (incremental != nullptr) TRY(incremental->settle());
  LaneContent content(stream);
  const std::uint64_t start = writer.position();
  // The writer skips hashing because the lane sends its own digest, which can be read only after
  // the content.
  auto appended = writer.append(file_entry_name(archive_path), header, file.size, content,
                                source_shrank_error(archive_path), {}, DataDigest::Skip);
  if (!appended) return copy_error(appended.error(), archive_path);
  std::string digest = TRY(finish_lane_stream(stream));
  FileRecord record{std::string(archive_path), file.size, std::move(digest), static_cast<std::uint64_t>(modified)};
  TRY(keep_or_inherit(writer, start, candidate_of(incremental, record.path, file.size), incremental, record));
  return record;
}

Result<FileRecord> copy_source_file(TarWriter& writer, SnapshotSource& source, const SourceFile& file,
                                    WrittenPaths& written, std::uint64_t index, std::uint64_t count,
                                    InheritanceWindow* incremental) {
  std::string path = archive_path_of(file);
  if (file.modified < 0) return copy_error(Error(ErrorKind::InvalidData, "Modification time before 1970"), path);
  const auto mtime = static_cast<std::uint64_t>(file.modified);
  // Built before the file is opened, so a header that cannot be made costs no open on the source.
  const TarBlock header = TRY(make_tar_file_header(file.size, mtime, path, written));
  auto opened = source.open_source_file(file);
  if (!opened) return copy_error(opened.error(), path);
  std::unique_ptr<SourceFileReader> reader = std::move(*opened);
  // Started only once the file is open, so a failed open leaves no transfer begun.
  TransferHandle transfer = start_transfer(source.copy_phase(), path, file.size, index, count);
  const ArchiveMember* candidate = candidate_of(incremental, path, file.size);
  if (candidate != nullptr && incremental->holds(file.size)) {
    // Read and hashed on the window's threads where the reader allows it,
    // while the next files are opened; the record's digest and the decision
    // come from there.
    TRY(incremental->add(path, index - 1, header, *candidate, file.size, std::move(reader), std::move(transfer),
                         source_shrank_error(path)));
    // Reader and transfer now belong to the window, so neither finish() nor complete_transfer() is
    // called here.
    return FileRecord{std::move(path), file.size, {}, mtime};
  }
  HashingProgressReader hashing(*reader, std::move(transfer));
  if (incremental != nullptr) TRY(incremental->settle());
  const std::uint64_t start = writer.position();
  // A candidate needs its digest at once for the comparison below; without one the digest may
  // arrive later.
  auto appended = writer.append(file_entry_name(path), header, file.size, hashing, source_shrank_error(path), {},
                                candidate != nullptr ? DataDigest::ComputeNow : DataDigest::Compute);
  if (!appended) return copy_error(appended.error(), path);
  // The source's end check runs after the last byte was read, and the transfer counts as complete
  // only when it succeeds.
  if (auto finished = reader->finish(); !finished) return copy_error(finished.error(), path);
  complete_transfer(hashing.transfer());
  // Empty while the writer's digest thread still hashes it: the manifest
  // entry fills it in.
  FileRecord record{std::move(path), file.size, std::move(appended->sha256), mtime};
  // An empty digest does no harm here: it occurs without a candidate, and then keep_or_inherit
  // returns before comparing.
  TRY(keep_or_inherit(writer, start, candidate, incremental, record));
  return record;
}

Result<std::vector<FileRecord>> run_snapshot_batches(TarWriter& writer, SnapshotSource& source, WrittenPaths& written,
                                                     const TransferLanes& lanes, std::span<const SourceFile> files,
                                                     std::uint64_t first_index, std::uint64_t total,
                                                     InheritanceWindow* incremental) {
  if (files.empty()) return std::vector<FileRecord>{};
  // The first file can speak for the chunk because lane files and other files are never mixed in
  // one. With min_batch 4, a chunk of 3 is copied sequentially even when lanes exist.
  if (!lanes.lanes.empty() && source.copies_over_lanes(files.front()) && files.size() >= lanes.min_batch) {
    return run_over_lanes(writer, source, written, lanes.lanes, files, first_index, total, incremental);
  }
  return copy_files_sequentially(files, first_index, total,
                                 [&](const SourceFile& file, std::uint64_t index, std::uint64_t count) {
                                   return copy_source_file(writer, source, file, written, index, count, incremental);
                                 });
}

Result<void> flush_copy_batch(SnapshotCopy& copy, std::vector<SourceFile>& pending) {
  // With 12 records in the manifest the batch starts at index 13. copy_source_file gives the
  // window index - 1, here 12, which is the position the record takes in manifest.files below.
  const std::uint64_t first_index = copy.manifest.files.size() + 1;
  std::vector<FileRecord> records = TRY(run_snapshot_batches(copy.writer, copy.source, copy.written, copy.lanes,
                                                             pending, first_index, 0, copy.incremental));
  for (FileRecord& record : records) {
    copy.manifest.files.push_back(std::move(record));
    // Reported after the push, so the count is at least 1 and the log line for Walked with 0 files
    // is not triggered from here.
    report_snapshot_progress(copy.progress, Walked{copy.manifest.files.size()});
  }
  pending.clear();
  return ok();
}

}  // namespace moor::snapshot

#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/parallel/lane_stream.h"
#include "moor-core/records/manifest.h"
#include "moor-core/snapshot/inheritance_window.h"
#include "moor-core/snapshot/snapshot_progress.h"
#include "moor-core/snapshot/snapshot_source.h"
#include "moor-core/snapshot/tar_writer.h"

namespace moor::snapshot {

// The copying half of one archive assembly: the TAR writer, the source and
// its lanes, the paths written so far, the manifest under construction and
// the job's progress. None of it is owned; all of it outlives the copy. Job
// thread only.
struct SnapshotCopy {
  TarWriter& writer;
  SnapshotSource& source;
  WrittenPaths& written;
  const TransferLanes& lanes;
  Manifest& manifest;
  SnapshotProgress& progress;
  // Set while an incremental archive is copied: files found unchanged since
  // the base are left out of the archive once they are hashed.
  InheritanceWindow* incremental = nullptr;
};

// An error of one file's copy: the shrink and the cancellation pass as they
// are, anything else is told as "Could not copy " + the file's path around it.
[[nodiscard]] Error copy_error(const Error& error, std::string_view archive_path);

// Copies one chunk of listed files into the archive and returns their records
// in file order. The first file decides the way: over the source's lanes
// when it has any, the file travels over them and the chunk holds at least
// the lanes' min_batch files; otherwise one after another on this thread. A
// chunk has at most as many files as there are lanes. File i reports index
// first_index + i and count `total` (0 while unknown); the copy's records
// are numbered alike from 1, in order. With `incremental`, every file is
// recorded, but an inherited one leaves no entry (its record's digest may
// come later, from the window). Failure: the first error of a file (the
// batch is then cancelled), the cancellation error, the writer's error of
// taking an entry back, the window's errors.
Result<std::vector<FileRecord>> run_snapshot_batches(TarWriter& writer, SnapshotSource& source, WrittenPaths& written,
                                                     const TransferLanes& lanes, std::span<const SourceFile> files,
                                                     std::uint64_t first_index, std::uint64_t total,
                                                     InheritanceWindow* incremental = nullptr);

// Copies the pending batch (first index = files written so far + 1, total 0),
// adds the records to the manifest, reports Walked after each and empties
// the batch. Failure: as run_snapshot_batches (the batch is then left as it
// was).
Result<void> flush_copy_batch(SnapshotCopy& copy, std::vector<SourceFile>& pending);

// Appends one file streamed by a lane: its metadata (modification time)
// first, then exactly the listed size of content, then the lane's digest.
// Failures: "Duplicate filename: " + path; "Could not copy " + path around an
// error of the stream or the archive; "Source shrank while reading " + path
// when the stream ends early; "Remote file exceeded its expected size"; the
// cancellation error. With `incremental`, the window is settled first, and
// an inherited file's entry is taken back once the lane's digest arrived.
Result<FileRecord> append_lane_file(TarWriter& writer, const BatchRecord& file, std::string_view archive_path,
                                    WrittenPaths& written, LaneStreamReader& stream,
                                    InheritanceWindow* incremental = nullptr);

// Copies one listed file on this thread: opened by the source, read once
// through a HashingProgressReader (transfer events with the source's copy
// phase), closed by the source's finish(). Failures as append_lane_file, plus
// the source's open and finish errors. With `incremental`, a candidate file
// the window holds goes into it, its record without a digest yet (record
// number index - 1), and its reading ends there (on the window's threads
// where the reader reads on any thread; its errors may then come when it is
// decided); any other file settles the window first, and a larger candidate
// is hashed on this thread as it is written, and taken back when inherited.
Result<FileRecord> copy_source_file(TarWriter& writer, SnapshotSource& source, const SourceFile& file,
                                    WrittenPaths& written, std::uint64_t index, std::uint64_t count,
                                    InheritanceWindow* incremental = nullptr);

// What the walking copy of a source works with: it lists folders,
// collects at most batch_size() files, then flushes them into the archive,
// and reports the paths it skips.
class SnapshotWalk {
 public:
  SnapshotWalk(SnapshotCopy& copy, std::size_t batch_size) : m_copy(copy), m_batch_size(batch_size) {}
  [[nodiscard]] std::size_t batch_size() const { return m_batch_size; }
  Result<void> flush_copy_batch(std::vector<SourceFile>& pending) {
    return snapshot::flush_copy_batch(m_copy, pending);
  }
  void exclude(std::string archive_path) { m_copy.manifest.excluded.push_back(std::move(archive_path)); }

 private:
  SnapshotCopy& m_copy;
  std::size_t m_batch_size;
};

}  // namespace moor::snapshot

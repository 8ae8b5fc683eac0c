#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/snapshot/snapshot_batches.h"
#include "moor-core/snapshot/snapshot_source.h"

namespace moor::snapshot {

// The staging side of the walking copy: files collect into batches of the
// walk's batch size and go to the archive when the batch is full, when a
// file does not travel over the lanes of `source` (a bundle's dump files,
// copied at once), and on flush(). Counts are shared by every part staged
// through one stager, so a bundle's dump and site count together. Job
// thread only.
class WalkCopyStager {
 public:
  WalkCopyStager(SnapshotWalk& walk, const SnapshotSource& source) : m_walk(walk), m_source(source) {}

  // Adds a file. Failures: "File count limit exceeded" when excluded,
  // written and pending files already reach 99,999; "The archive size
  // exceeds the supported range"; "MVP snapshot limit: 100 GiB"; the copy's
  // errors when the batch goes out.
  Result<void> stage_file(SourceFile file);
  // Adds a skipped entry's archive path; the count limit as above.
  Result<void> stage_excluded(std::string archive_path);
  // Copies the pending batch (the end of a folder).
  Result<void> flush();
  // flush(), then "No regular files found; empty snapshots are not
  // published" when nothing was written.
  Result<void> finish();

 private:
  Result<void> check_count() const;

  SnapshotWalk& m_walk;
  const SnapshotSource& m_source;
  std::vector<SourceFile> m_pending;
  std::uint64_t m_written = 0;
  std::uint64_t m_excluded = 0;
  std::uint64_t m_bytes = 0;
};

}  // namespace moor::snapshot

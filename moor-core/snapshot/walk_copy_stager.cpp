/*
 * Collects files into batches for the walk while keeping running totals against the archive's
 * limits. A staged file counts as pending until flush() succeeds, then as written. finish() comes
 * last, since it sends the remainder.
 */
#include "moor-core/snapshot/walk_copy_stager.h"

#include <algorithm>

#include "moor-core/snapshot/archive_limits.h"
#include "moor-core/texts/archive_texts.h"

namespace moor::snapshot {

Result<void> WalkCopyStager::check_count() const {
  // Runs before the new entry is added: at kMaxArchiveFiles - 1 one more passes, at
  // kMaxArchiveFiles it fails.
  if (m_excluded + m_written + m_pending.size() > kMaxArchiveFiles - 1) return Error("File count limit exceeded");
  return ok();
}

Result<void> WalkCopyStager::stage_file(SourceFile file) {
  TRY(check_count());
  if (__builtin_add_overflow(m_bytes, file.size, &m_bytes)) {
    return Error::format(ErrorKind::InvalidData, texts::kArchiveSizeExceedsSupportedRange, {});
  }
  if (m_bytes > kMaxArchiveBytes) return Error("MVP snapshot limit: 100 GiB");
  // Asked before the move below empties `file`.
  const bool at_once = !m_source.copies_over_lanes(file);
  m_pending.push_back(std::move(file));
  if (at_once || m_pending.size() >= std::max<std::size_t>(m_walk.batch_size(), 1)) return flush();
  return ok();
}

Result<void> WalkCopyStager::stage_excluded(std::string archive_path) {
  TRY(check_count());
  ++m_excluded;
  m_walk.exclude(std::move(archive_path));
  return ok();
}

Result<void> WalkCopyStager::flush() {
  if (m_pending.empty()) return ok();
  // Taken first, so m_written doesn't depend on what the call leaves in m_pending.
  const std::size_t count = m_pending.size();
  TRY(m_walk.flush_copy_batch(m_pending));
  m_written += count;
  return ok();
}

Result<void> WalkCopyStager::finish() {
  TRY(flush());
  // Excluded entries alone don't suffice.
  if (m_written == 0) return Error("No regular files found; empty snapshots are not published");
  return ok();
}

}  // namespace moor::snapshot

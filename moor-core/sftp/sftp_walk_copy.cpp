#include "moor-core/sftp/sftp_walk_copy.h"

#include <algorithm>

#include "moor-core/sftp/sftp_listing.h"
#include "moor-core/snapshot/archive_limits.h"
#include "moor-core/snapshot/listing_limits.h"
#include "moor-core/texts/archive_texts.h"

namespace moor::sftp {
namespace {

Error file_count_exceeded() { return Error("File count limit exceeded"); }

}  // namespace

Result<void> WalkCopyStager::check_count() const {
  if (m_excluded + m_written + m_pending.size() > snapshot::kMaxArchiveFiles - 1) return file_count_exceeded();
  return ok();
}

Result<void> WalkCopyStager::stage_file(snapshot::SourceFile file) {
  TRY(check_count());
  if (__builtin_add_overflow(m_bytes, file.size, &m_bytes)) {
    return Error::format(ErrorKind::InvalidData, texts::kArchiveSizeExceedsSupportedRange, {});
  }
  if (m_bytes > snapshot::kMaxArchiveBytes) return Error("MVP snapshot limit: 100 GiB");
  const bool at_once = !m_source.is_sftp_item(file);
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
  const std::size_t count = m_pending.size();
  TRY(m_walk.flush_copy_batch(m_pending));
  m_written += count;
  return ok();
}

Result<void> WalkCopyStager::finish() {
  TRY(flush());
  if (m_written == 0) return Error("No regular files found; empty snapshots are not published");
  return ok();
}

Result<void> walk_sftp_into(SftpConnection& connection, WalkCopyStager& stager, std::string_view part) {
  std::uint64_t entries = 0;
  const WalkVisitor visitor = [&](const WalkEntry& step) -> Result<void> {
    if (std::holds_alternative<WalkFolderDone>(step)) return stager.flush();
    if (++entries > snapshot::kMaxArchiveFiles) return file_count_exceeded();
    if (const auto* excluded = std::get_if<WalkExcluded>(&step)) {
      if (part.empty()) return stager.stage_excluded(excluded->archive_path);
      return stager.stage_excluded(std::string(part) + "/" + excluded->archive_path);
    }
    snapshot::SourceFile file = std::get<WalkFile>(step).file;
    if (!part.empty()) file.relative_path.insert(file.relative_path.begin(), std::string(part));
    return stager.stage_file(std::move(file));
  };
  snapshot::ListingLimits limits = snapshot::new_listing_limits();
  return walk_sftp_tree(connection, {}, 0, limits, visitor);
}

}  // namespace moor::sftp

/*
 * Default behaviour for sources that do not override it: the file snapshot's note, the work item
 * for a lane, and the walking copy, whose walk_into step refuses until a source implements it.
 */
#include "moor-core/snapshot/snapshot_source.h"

#include "moor-core/snapshot/archive_path.h"
#include "moor-core/snapshot/walk_copy_stager.h"
#include "moor-core/texts/archive_texts.h"

namespace moor::snapshot {

std::string SnapshotSource::consistency_note() const {
  return texts::kThisFileSnapshotExcludesDatabaseAndWasTaken.str();
}

Result<BatchRecord> SnapshotSource::collect_batch_record(const SourceFile& file) {
  std::filesystem::path remote;
  for (const std::string& part : file.relative_path) remote /= part;
  // The archive path is checked here, before a lane gets the work item.
  std::string archive_path = TRY(check_remote_entry_path(archive_path_of(file)));
  return BatchRecord{std::move(remote), file.size, file.modified, std::move(archive_path)};
}

Result<void> SnapshotSource::walk_and_copy(SnapshotWalk& walk) {
  WalkCopyStager stager(walk, *this);
  // A failed walk returns its own error, so the stager's end check runs only after a complete
  // walk.
  TRY(walk_into(stager, {}));
  return stager.finish();
}

Result<void> SnapshotSource::walk_into(WalkCopyStager&, std::string_view) { return walk_unsupported(); }

Error walk_unsupported() { return Error(ErrorKind::Unsupported, "Expected an SFTP source"); }

}  // namespace moor::snapshot

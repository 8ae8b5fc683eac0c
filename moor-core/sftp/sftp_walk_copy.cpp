/*
 * Feeds a walk of the remote tree straight into a stager, so that files are copied as they are
 * found and no full listing is held.
 */
#include "moor-core/sftp/sftp_walk_copy.h"

#include "moor-core/sftp/sftp_listing.h"
#include "moor-core/snapshot/archive_limits.h"
#include "moor-core/snapshot/listing_limits.h"

namespace moor::sftp {

Result<void> walk_sftp_into(SftpConnection& connection, snapshot::WalkCopyStager& stager, std::string_view part) {
  std::uint64_t entries = 0;
  const WalkVisitor visitor = [&](const WalkEntry& step) -> Result<void> {
    // Copies what is still collected before the walk leaves the folder, even if the batch is not
    // full.
    if (std::holds_alternative<WalkFolderDone>(step)) return stager.flush();
    if (++entries > snapshot::kMaxArchiveFiles) return Error("File count limit exceeded");
    if (const auto* excluded = std::get_if<WalkExcluded>(&step)) {
      if (part.empty()) return stager.stage_excluded(excluded->archive_path);
      return stager.stage_excluded(std::string(part) + "/" + excluded->archive_path);
    }
    snapshot::SourceFile file = std::get<WalkFile>(step).file;
    // With part "site", the file a/b becomes the components site, a, b.
    if (!part.empty()) file.relative_path.insert(file.relative_path.begin(), std::string(part));
    return stager.stage_file(std::move(file));
  };
  snapshot::ListingLimits limits = snapshot::new_listing_limits();
  return walk_sftp_tree(connection, {}, 0, limits, visitor);
}

}  // namespace moor::sftp

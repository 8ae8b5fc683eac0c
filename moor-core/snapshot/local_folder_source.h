#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "moor-core/snapshot/snapshot_source.h"

namespace moor::snapshot {

// A local folder as a source: the local-folder project kind and every
// staging folder (site capture, S3 objects, database dump) that is packed as
// it lies. Files are read once, sequentially, without following links; a file
// swapped for a link or a special file after the listing is refused. Job
// thread only.
class LocalFolderSource : public SnapshotSource {
 public:
  explicit LocalFolderSource(std::filesystem::path root) : m_root(std::move(root)) {}

  // list_local_folder (its texts), with the scan-skip events and `found`.
  Result<SourceListing> list_source_files(const std::function<void(std::uint64_t)>& found) override;
  // Opens root/relative path read-only with O_NOFOLLOW; a file that is no
  // longer regular fails with "Not a regular file: " + path.
  Result<std::unique_ptr<SourceFileReader>> open_source_file(const SourceFile& file) override;
  // Canonical storage folder inside (or equal to) the canonical root, by
  // whole components: "Archive storage must be outside the source directory"
  // (English in both languages). Failure: also the system error of resolving
  // either folder.
  Result<void> check_storage_outside(const std::filesystem::path& storage) const override;
  // "Writing archive" in the thread's language.
  [[nodiscard]] std::string copy_phase() const override;

  [[nodiscard]] const std::filesystem::path& root() const { return m_root; }

 private:
  std::filesystem::path m_root;
};

}  // namespace moor::snapshot

#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "moor-core/platform/file_handle.h"
#include "moor-core/platform/open_beneath.h"
#include "moor-core/snapshot/snapshot_source.h"

namespace moor::snapshot {

// A local folder as a source: the local-folder project kind and every
// staging folder (site capture, S3 objects, database dump) that is packed as
// it lies. Files are read once, sequentially, without following a link in any
// component of their path: a folder swapped for a link after the listing
// cannot pull outside files into the archive. Job thread only.
class LocalFolderSource : public SnapshotSource {
 public:
  explicit LocalFolderSource(std::filesystem::path root, platform::OpenBeneathOptions open_options = {})
      : m_root(std::move(root)), m_open_options(open_options) {}

  // list_local_folder (its texts), with the scan-skip events and `found`.
  Result<SourceListing> list_source_files(const std::function<void(std::uint64_t)>& found) override;
  // Opens root/relative path read-only below the root folder (opened once,
  // on the first call) with one open and one fstat, following no link in any
  // component. A link or a folder met on the way or at the end, or a path
  // that leaves the root, fails with "Source changed or left root" (English
  // in both languages); another special file with "Not a regular file: " +
  // path. Failure: also the system error of the open.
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
  platform::OpenBeneathOptions m_open_options;
  platform::FileHandle m_root_anchor;
};

}  // namespace moor::snapshot

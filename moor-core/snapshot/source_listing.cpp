/*
 * Joins path components into archive paths and makes a finished listing out of a raw one.
 * finish_source_listing checks the counts and sizes before it sorts, so a refused listing keeps
 * the order in which its files were added.
 */
#include "moor-core/snapshot/source_listing.h"

#include <algorithm>

#include "moor-core/base/utf8.h"
#include "moor-core/snapshot/archive_limits.h"

namespace moor::snapshot {

std::string archive_path_of(const SourceFile& file) {
  std::size_t length = 0;
  // Counts one "/" per component, one more than the path needs: {"a", "b"} reserves 4 bytes for
  // "a/b".
  for (const std::string& component : file.relative_path) length += component.size() + 1;
  std::string path;
  path.reserve(length);  // one allocation for the whole path
  for (const std::string& component : file.relative_path) {
    if (!path.empty()) path += '/';
    path += component;
  }
  return path;
}

Error source_shrank_error(std::string_view archive_path) {
  return Error(ErrorKind::UnexpectedEof, "Source shrank while reading " + shown_name(archive_path))
      .set_reason(ErrorReason::SourceShrank);
}

void sort_source_files(std::vector<SourceFile>& files) {
  // std::string compares by unsigned bytes (char_traits<char>::lt), and
  // vector comparison is component-wise with prefixes first.
  std::stable_sort(files.begin(), files.end(),
                   [](const SourceFile& a, const SourceFile& b) { return a.relative_path < b.relative_path; });
}

Result<void> finish_source_listing(SourceListing& listing) {
  if (listing.files.empty()) {
    return Error("No regular files found; empty snapshots are not published");
  }
  if (listing.files.size() + listing.excluded.size() > kMaxArchiveFiles) {
    return Error("File count limit exceeded");
  }
  std::uint64_t total = 0;
  for (const SourceFile& file : listing.files) {
    // The first test keeps the sum in the second from wrapping: with total 1 and a size of
    // UINT64_MAX the sum would be 0 and pass.
    if (file.size > UINT64_MAX - total || total + file.size > kMaxArchiveBytes) {
      return Error("MVP snapshot limit: 100 GiB");
    }
    total += file.size;
  }
  sort_source_files(listing.files);
  return ok();
}

}  // namespace moor::snapshot

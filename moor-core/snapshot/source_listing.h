#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "moor-core/base/result.h"

namespace moor::snapshot {

// One listed file of a source.
struct SourceFile {
  // The path below the source's root as components (no root, "." or "..").
  std::vector<std::string> relative_path;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // whole seconds since the Unix epoch

  bool operator==(const SourceFile&) const = default;
};

// The result of listing a source.
struct SourceListing {
  std::vector<SourceFile> files;      // sorted by relative path (see sort_source_files)
  std::vector<std::string> excluded;  // archive paths skipped as links or special files
};

// The archive path of a listed file: its components joined by "/".
[[nodiscard]] std::string archive_path_of(const SourceFile& file);

// A listed file that ended before its listed size while it was copied: kind
// UnexpectedEof, reason SourceShrank, "Source shrank while reading " + path
// (English in both interface languages).
[[nodiscard]] Error source_shrank_error(std::string_view archive_path);

// Sorts by relative path, component by component, each compared by its bytes;
// a path sorts before every path that extends it. Stable.
void sort_source_files(std::vector<SourceFile>& files);

// The end checks of every listing, in this order: no file fails with "No
// regular files found; empty snapshots are not published"; files plus
// excluded over 100000 with "File count limit exceeded"; a size sum that
// overflows or passes 100 GiB (exactly 100 GiB passes) with "MVP snapshot
// limit: 100 GiB"; then the files are sorted. Texts are English in both
// interface languages. Pure; any thread.
Result<void> finish_source_listing(SourceListing& listing);

}  // namespace moor::snapshot

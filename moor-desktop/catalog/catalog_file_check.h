#pragma once

#include <filesystem>
#include <string_view>

#include "moor-core/base/error.h"
#include "moor-core/base/result.h"

namespace moor::desktop {

inline constexpr std::string_view kCatalogFileName = "catalog.sqlite";
// The catalog file of the older prototype, in the same data folder.
inline constexpr std::string_view kPrototypeCatalogName = "vorn-catalog.sqlite";
// Written into the data folder, durably, once the prototype's catalog has
// been imported into the catalog. The import's own record lives inside the
// catalog, which an empty catalog file has lost; this file outlives it.
inline constexpr std::string_view kPrototypeImportedName = "prototype-catalog-imported";

// Refuses, before SQLite sees it, a catalog file that cannot be a catalog
// worth opening: a folder (or other non-file) in its place, or an empty file
// in a data folder that holds anything beyond what a first start makes
// before the catalog has content (the two lock files, SQLite's empty side
// files, the empty folders the program creates; and, for a user of the
// prototype whose catalog is still to be imported (no
// kPrototypeImportedName), its catalog file with SQLite's side files and the
// archives of its jobs, which the first start imports). Once the import has
// completed, an empty file is refused like any damaged one: the prototype's
// files then tell of a catalog that had content. Opening such an empty file would
// silently turn it into a new, empty catalog next to the archives and logs
// of the old one. A missing file, or an empty one in an otherwise fresh data
// folder, passes. Failure: unusable_catalog_error() over the system error or
// "the file is empty"; the system error of reading the folder. Blocking.
[[nodiscard]] Result<void> check_catalog_file(const std::filesystem::path& data_folder);

// "The catalog file <file> is empty or damaged ..." with what the user can
// do (keep the file; restore a copy; move it aside to start afresh) over
// `cause`, in the thread's language.
[[nodiscard]] Error unusable_catalog_error(const std::filesystem::path& file, Error cause);

}  // namespace moor::desktop

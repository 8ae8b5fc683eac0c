#pragma once

#include <cstdint>
#include <filesystem>

#include "moor-core/base/result.h"
#include "moor-core/platform/file_handle.h"

namespace moor::snapshot {

// What walk_folder_tree does with each entry below the folder.
enum class TreeWalk : std::uint8_t {
  Read,    // looks at every entry (lstat) and reads every folder
  Remove,  // removes every entry, each folder after its content; the folder itself stays
};

// Walks everything below the open `folder` depth first without following a
// link, however deep the tree: it holds at most three descriptors (the
// folder it is in, the one it enters, a listing) and, for memory, the names
// still to visit along the current branch. A folder is entered by name and
// left through "..", which must be the folder it was entered from, else
// "Folder moved while it was read". Failure: the first system error (or
// that text); the walk stops there. Calling thread only.
Result<void> walk_folder_tree(const platform::FileHandle& folder, TreeWalk walk);

// Removes the folder at `path` (never through a link) with everything in it,
// bounded as walk_folder_tree is. Failure: the first system error; what was
// not yet removed stays. Calling thread only.
Result<void> remove_folder_tree(const std::filesystem::path& path);

}  // namespace moor::snapshot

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
// "Folder moved while it was read". The walk stays on the file system of
// `folder`: a folder below it on another device, or on another mount of the
// same device (a bind mount), is not entered. Remove leaves such a folder
// and the folders that hold it in place, removes everything else, and then
// fails with "The folder <path below `folder`> is on another file system (a
// mount point); it and the folders that hold it were left in place" (the
// first such folder, in the thread's language); Read passes over it.
// Failure: the first system error (or one of those texts); the walk stops
// there. Calling thread only.
Result<void> walk_folder_tree(const platform::FileHandle& folder, TreeWalk walk);

// Removes the folder at `path` (never through a link) with everything in it,
// bounded and kept on its file system as walk_folder_tree is; a `path` that
// is itself a mount point is left whole with that text. Failure: the first
// system error or that text, naming the full path; what was not yet removed
// stays. Calling thread only.
Result<void> remove_folder_tree(const std::filesystem::path& path);

}  // namespace moor::snapshot

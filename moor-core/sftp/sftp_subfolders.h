#pragma once

#include <string>
#include <vector>

#include "moor-core/sftp/sftp_listing.h"

namespace moor::sftp {

// The names of the sub-folders among the entries of one remote folder, in
// listing order (sorting is the caller's): an entry counts only when its
// attributes carry permission bits whose file type (mask 0xF000) is a folder
// (0x4000), so files, links and entries without permissions are left out.
// The name is the entry's last path component; an entry without one, "."
// and "..", and names that are not valid UTF-8 are left out without an
// error. Any thread.
[[nodiscard]] std::vector<std::string> collect_listing_entries(const std::vector<RemoteEntry>& entries);

}  // namespace moor::sftp

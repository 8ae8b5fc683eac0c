#pragma once

#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/sftp/sftp_connection.h"
#include "moor-core/snapshot/walk_copy_stager.h"

namespace moor::sftp {

// Walks the tree below the connection's root (fresh ListingLimits) into
// `stager`; `part` (empty, or "site" for a bundle) goes before every file
// path as a component and before every excluded path with a "/". More than
// 100,000 walked entries fail with "File count limit exceeded". Failure:
// also the walk's and the stager's errors.
Result<void> walk_sftp_into(SftpConnection& connection, snapshot::WalkCopyStager& stager, std::string_view part);

}  // namespace moor::sftp

#pragma once

#include <cstdint>

#include "moor-core/base/result.h"

namespace moor::snapshot {

// Limits of one snapshot archive and of one source listing.
inline constexpr std::uint64_t kMaxArchiveFiles = 100000;
inline constexpr std::uint64_t kMaxArchiveBytes = 100ULL * 1024 * 1024 * 1024;  // 100 GiB
inline constexpr std::uint64_t kMaxManifestBytes = 16ULL * 1024 * 1024;         // 16 MiB
// A GNU long name, its terminating NUL included.
inline constexpr std::uint64_t kMinLongNameBytes = 2;
inline constexpr std::uint64_t kMaxLongNameBytes = 65536;
// Zero bytes accepted after the first end block.
inline constexpr std::uint64_t kMaxTrailingZeroBytes = 1024 * 1024;
// Folder depth of a local listing (depth 1 is a direct child of the root).
inline constexpr int kMaxListingDepth = 64;

// Adds a file's `size` to an archive's running `total` of file bytes;
// refuses a sum past kMaxArchiveBytes ("Archive exceeds 100 GiB") or one
// that does not fit ("Size overflow"), leaving `total` as it was.
[[nodiscard]] inline Result<void> add_archive_bytes(std::uint64_t& total, std::uint64_t size) {
  if (size > UINT64_MAX - total) return Error(ErrorKind::InvalidData, "Size overflow");
  if (total + size > kMaxArchiveBytes) return Error(ErrorKind::InvalidData, "Archive exceeds 100 GiB");
  total += size;
  return ok();
}

}  // namespace moor::snapshot

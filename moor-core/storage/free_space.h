#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "moor-core/base/result.h"

namespace moor::storage {

// Every free-space check asks for the size plus this reserve (32 MiB), so a
// volume is never written to its last byte.
inline constexpr std::uint64_t kFreeSpaceReserve = 33554432;

// Tells the free bytes of the volume holding a folder; the seam that lets
// tests count or script the checks. The default is platform::volume_free_bytes.
using FreeSpaceProbe = std::function<Result<std::uint64_t>(const std::filesystem::path&)>;

// Succeeds when the volume of `folder` (or of its nearest existing ancestor)
// has at least size + kFreeSpaceReserve bytes free. Failures, in the thread's
// language: "Could not check free disk space" over the system error; "The
// estimated size exceeds the supported range"; "Insufficient disk space.
// Available A MiB, required at least R MiB ..." (see require_free_space).
// Any thread; blocks for one statvfs.
[[nodiscard]] Result<void> check_free_space(const std::filesystem::path& folder, std::uint64_t size,
                                            const FreeSpaceProbe& probe = {});

// The decision of check_free_space for a known amount of free bytes: the
// range and insufficient-space errors above, where A is free_bytes in whole
// MiB rounded down and R is size + reserve in MiB rounded up.
[[nodiscard]] Result<void> require_free_space(std::uint64_t free_bytes, std::uint64_t size);

}  // namespace moor::storage

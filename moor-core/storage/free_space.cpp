/*
 * Decides whether a volume has room for a given size on top of the fixed reserve. One function
 * obtains the free bytes, from the caller's probe or else from the platform, and the other does
 * the arithmetic and words the refusal, so the rule can be used without a volume.
 */
#include "moor-core/storage/free_space.h"

#include "moor-core/platform/file_system.h"
#include "moor-core/texts/archive_texts.h"

namespace moor::storage {
namespace {

constexpr std::uint64_t kMiB = 1048576;

}  // namespace

Result<void> require_free_space(std::uint64_t free_bytes, std::uint64_t size) {
  // Must come before the addition: a wrapped sum would be small, and a huge size would pass.
  if (size > UINT64_MAX - kFreeSpaceReserve) return Error(texts::kEstimatedSizeExceedsSupportedRange);
  const std::uint64_t required = size + kFreeSpaceReserve;
  if (free_bytes >= required) return ok();
  // The reserve is a whole number of MiB, so only the size decides rounding.
  const std::uint64_t required_mib = required / kMiB + (size % kMiB != 0 ? 1 : 0);
  // Free space is rounded down and the need up, so the first number shown is always the smaller:
  // 32 MiB free for 1 byte reads 32 against 33.
  return Error::format(ErrorKind::Message, texts::kInsufficientDiskSpaceAvailableMiBRequiredAtLeast,
                       {std::to_string(free_bytes / kMiB), std::to_string(required_mib)});
}

Result<void> check_free_space(const std::filesystem::path& folder, std::uint64_t size, const FreeSpaceProbe& probe) {
  Result<std::uint64_t> free_bytes = probe ? probe(folder) : platform::volume_free_bytes(folder);
  if (!free_bytes) return free_bytes.error().context(texts::kCouldNotCheckFreeDiskSpace);
  return require_free_space(*free_bytes, size);
}

}  // namespace moor::storage

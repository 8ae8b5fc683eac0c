#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "moor-core/base/clock.h"
#include "moor-core/base/result.h"

namespace moor::snapshot {

// The budget of one remote listing (an SFTP or FTP source listing, one
// browse request, an S3 listing): entries, bytes of entry names and a
// deadline. One value lives for one listing; one thread at a time.
struct ListingLimits {
  std::uint64_t entries_left = 100000;
  std::uint64_t bytes_left = 32ULL * 1024 * 1024;
  MonotonicInstant deadline;
};

// The longest single entry (name or listing line) a listing accepts.
inline constexpr std::uint64_t kMaxListingEntryBytes = 16 * 1024;
// The whole-listing deadline of a source listing.
inline constexpr std::chrono::seconds kListingDeadline{600};

// 100000 entries, 32 MiB, a deadline 600 s from now (monotonic_now()).
[[nodiscard]] ListingLimits new_listing_limits();
// The same budget with another deadline (browsing uses 30 s).
[[nodiscard]] ListingLimits new_listing_limits(std::chrono::nanoseconds deadline_after);

// Charges one entry of `length` bytes: "Remote directory entry is too large"
// past 16384 bytes; "Remote directory listing exceeded its size limit" when
// no entry or too few bytes are left (both pairs in the thread's language,
// permanent). Nothing is charged on failure.
Result<void> charge_listing_entry(ListingLimits& limits, std::uint64_t length);
// Charges bytes alone (the parent part of a joined path); the size-limit text
// when too few are left.
Result<void> charge_listing_bytes(ListingLimits& limits, std::uint64_t count);

// The time left before the earlier of the listing deadline and
// `operation_deadline`: Cancelled when the calling thread's token is
// cancelled; when nothing is left, a retryable error (Transport around the
// TimedOut "Remote directory listing timed out"). Any thread.
Result<std::chrono::nanoseconds> listing_time_left(const ListingLimits& limits,
                                                   std::optional<MonotonicInstant> operation_deadline = std::nullopt);

}  // namespace moor::snapshot

/*
 * Counts a remote listing's budget down in a ListingLimits that the caller holds; the charges
 * never look at the clock, so the deadline takes effect only where listing_time_left is called.
 */
#include "moor-core/snapshot/listing_limits.h"

#include <algorithm>

#include "moor-core/cancel/cancel_token.h"
#include "moor-core/retry/retry_policy.h"
#include "moor-core/texts/remote_texts.h"

namespace moor::snapshot {

ListingLimits new_listing_limits() { return new_listing_limits(kListingDeadline); }

ListingLimits new_listing_limits(std::chrono::nanoseconds deadline_after) {
  ListingLimits limits;
  limits.deadline = monotonic_now() + deadline_after;
  return limits;
}

Result<void> charge_listing_entry(ListingLimits& limits, std::uint64_t length) {
  if (length > kMaxListingEntryBytes) return Error(texts::kRemoteDirectoryEntryIsTooLarge);
  // Both tests come before either subtraction, since the unsigned counters would wrap: with 10
  // bytes left, a length of 10 passes and leaves 0, 11 is refused.
  if (limits.entries_left == 0 || limits.bytes_left < length) {
    return Error(texts::kRemoteDirectoryListingExceededItsSizeLimit);
  }
  limits.entries_left -= 1;
  limits.bytes_left -= length;
  return ok();
}

Result<void> charge_listing_bytes(ListingLimits& limits, std::uint64_t count) {
  // No cap per call here: 20000 bytes pass if that many are left.
  if (limits.bytes_left < count) return Error(texts::kRemoteDirectoryListingExceededItsSizeLimit);
  limits.bytes_left -= count;
  return ok();
}

Result<std::chrono::nanoseconds> listing_time_left(const ListingLimits& limits,
                                                   std::optional<MonotonicInstant> operation_deadline) {
  // Tested before the clock, so a cancelled listing past its deadline reports the cancellation,
  // not a retryable timeout.
  TRY(check_cancelled());
  const MonotonicInstant end = operation_deadline ? std::min(limits.deadline, *operation_deadline) : limits.deadline;
  const MonotonicInstant now = monotonic_now();
  if (end <= now) {
    return transport_error(Error(ErrorKind::TimedOut, texts::kRemoteDirectoryListingTimedOut.str()));
  }
  return std::chrono::duration_cast<std::chrono::nanoseconds>(end - now);
}

}  // namespace moor::snapshot

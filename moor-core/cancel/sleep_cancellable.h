#pragma once

#include <chrono>

#include "moor-core/base/result.h"

namespace moor {

// The longest single wait of a job's thread between two cancellation checks.
inline constexpr std::chrono::milliseconds kCancelWaitSlice{25};

// Blocks the calling thread for `duration` in slices of at most 25 ms, testing
// the thread's current token before each slice and once at the end: success
// after the duration, or Cancelled within 25 ms of a Stop. A zero duration
// still tests the token once. Any thread; never blocks an asynchronous runtime
// on purpose (use a timer raced with race_with_cancellation there).
Result<void> sleep_cancellable(std::chrono::nanoseconds duration);

}  // namespace moor

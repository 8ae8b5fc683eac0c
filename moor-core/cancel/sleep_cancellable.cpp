/*
 * Turns one long sleep into short ones with a token check before each; elapsed time is measured
 * from a single start, so late wake-ups do not add up.
 */
#include "moor-core/cancel/sleep_cancellable.h"

#include <algorithm>
#include <thread>

#include "moor-core/cancel/cancel_token.h"

namespace moor {

Result<void> sleep_cancellable(std::chrono::nanoseconds duration) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  for (;;) {
    const auto elapsed = Clock::now() - start;
    if (elapsed > duration) break;
    TRY(check_cancelled());
    std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(duration - elapsed, kCancelWaitSlice));
  }
  return check_cancelled();
}

}  // namespace moor

#pragma once

#include <chrono>

#include "moor-core/base/clock.h"

namespace moor::testing {

// A monotonic clock that moves only when the test says so. Install it with
// MonotonicClockScope on the thread under test; not shared between threads.
class FakeClock final : public MonotonicClock {
 public:
  [[nodiscard]] MonotonicInstant now() const override { return m_now; }
  void advance(std::chrono::nanoseconds by) { m_now += by; }

 private:
  MonotonicInstant m_now{std::chrono::hours(1)};
};

}  // namespace moor::testing

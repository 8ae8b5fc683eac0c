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

// A wall clock that stands at the instant the test sets. Install it with
// WallClockScope on the thread under test; not shared between threads.
class FakeWallClock final : public WallClock {
 public:
  explicit FakeWallClock(WallInstant at = {}) : m_now(at) {}
  [[nodiscard]] WallInstant now() const override { return m_now; }
  void set(WallInstant at) { m_now = at; }
  void advance(std::chrono::nanoseconds by) { m_now += std::chrono::duration_cast<WallInstant::duration>(by); }

 private:
  WallInstant m_now;
};

}  // namespace moor::testing

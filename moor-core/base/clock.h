#pragma once

#include <chrono>

namespace moor {

using MonotonicInstant = std::chrono::steady_clock::time_point;

// A source of monotonic time. Code that applies timing rules (progress
// throttles, deadlines) reads monotonic_now(), so tests can install a fake
// clock on their thread and drive the rule without waiting.
class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  [[nodiscard]] virtual MonotonicInstant now() const = 0;
};

// The calling thread's installed clock, else std::chrono::steady_clock.
// Cheap: one thread-local read and, without a fake, one clock read.
[[nodiscard]] MonotonicInstant monotonic_now();

// Installs a clock for the calling thread until the scope ends (then puts the
// previous one back). The clock must outlive the scope. Same thread only.
class MonotonicClockScope {
 public:
  explicit MonotonicClockScope(const MonotonicClock& clock);
  ~MonotonicClockScope();
  MonotonicClockScope(const MonotonicClockScope&) = delete;
  MonotonicClockScope& operator=(const MonotonicClockScope&) = delete;

 private:
  const MonotonicClock* m_previous;
};

}  // namespace moor

#pragma once

#include <chrono>
#include <cstdint>

#include "moor-core/base/result.h"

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

// A source of calendar (wall-clock) time. Code that reads today's date or
// stamps Unix seconds (schedules, job times) reads wall_now(), so tests can
// install a fake clock on their thread and cross midnight or a daylight-saving
// change without waiting.
using WallInstant = std::chrono::system_clock::time_point;

class WallClock {
 public:
  virtual ~WallClock() = default;
  [[nodiscard]] virtual WallInstant now() const = 0;
};

// The calling thread's installed wall clock, else std::chrono::system_clock.
[[nodiscard]] WallInstant wall_now();

// wall_now() in whole Unix seconds, for times written into documents. A
// clock set before 1970 cannot be written that way: InvalidData, "The system
// clock is set before 1970".
[[nodiscard]] Result<std::uint64_t> wall_unix_seconds();

// Installs a wall clock for the calling thread until the scope ends. The
// clock must outlive the scope. Same thread only.
class WallClockScope {
 public:
  explicit WallClockScope(const WallClock& clock);
  ~WallClockScope();
  WallClockScope(const WallClockScope&) = delete;
  WallClockScope& operator=(const WallClockScope&) = delete;

 private:
  const WallClock* m_previous;
};

}  // namespace moor

/*
 * Lets a thread replace its monotonic or wall clock; without a replacement the pointer is null and
 * the system clock answers. Each scope saves the pointer it replaces, so nested scopes must end in
 * reverse order.
 */
#include "moor-core/base/clock.h"

namespace moor {
namespace {
thread_local const MonotonicClock* t_clock = nullptr;
thread_local const WallClock* t_wall_clock = nullptr;
}  // namespace

MonotonicInstant monotonic_now() { return t_clock != nullptr ? t_clock->now() : std::chrono::steady_clock::now(); }

MonotonicClockScope::MonotonicClockScope(const MonotonicClock& clock) : m_previous(t_clock) { t_clock = &clock; }

MonotonicClockScope::~MonotonicClockScope() { t_clock = m_previous; }

WallInstant wall_now() { return t_wall_clock != nullptr ? t_wall_clock->now() : std::chrono::system_clock::now(); }

Result<std::uint64_t> wall_unix_seconds() {
  const auto since_epoch = wall_now().time_since_epoch();
  // Tested before the cast to whole seconds, which cuts toward zero: -0.5 s would become 0 and
  // pass as 1970.
  if (since_epoch.count() < 0) return Error(ErrorKind::InvalidData, "The system clock is set before 1970");
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

WallClockScope::WallClockScope(const WallClock& clock) : m_previous(t_wall_clock) { t_wall_clock = &clock; }

WallClockScope::~WallClockScope() { t_wall_clock = m_previous; }

}  // namespace moor

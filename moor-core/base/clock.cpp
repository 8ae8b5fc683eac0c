#include "moor-core/base/clock.h"

namespace moor {
namespace {
thread_local const MonotonicClock* t_clock = nullptr;
}

MonotonicInstant monotonic_now() {
  return t_clock != nullptr ? t_clock->now() : std::chrono::steady_clock::now();
}

MonotonicClockScope::MonotonicClockScope(const MonotonicClock& clock) : m_previous(t_clock) {
  t_clock = &clock;
}

MonotonicClockScope::~MonotonicClockScope() { t_clock = m_previous; }

}  // namespace moor

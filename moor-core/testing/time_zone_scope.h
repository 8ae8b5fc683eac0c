#pragma once

#include <ctime>
#include <optional>

#include "moor-core/testing/env_scope.h"

namespace moor::testing {

// Sets the process's time zone (TZ, then tzset) for a scope, e.g.
// "America/New_York" or "Europe/Moscow" from the system's zone database, and
// puts the previous TZ back when dropped. The time zone is process-wide: use
// it only in tests that run no other threads reading local time meanwhile.
class TimeZoneScope {
 public:
  explicit TimeZoneScope(const char* zone) : m_tz(std::in_place, "TZ", zone) { ::tzset(); }
  ~TimeZoneScope() {
    m_tz.reset();  // the old TZ is back before the C library reads it again
    ::tzset();
  }
  TimeZoneScope(const TimeZoneScope&) = delete;
  TimeZoneScope& operator=(const TimeZoneScope&) = delete;

 private:
  std::optional<EnvScope> m_tz;
};

}  // namespace moor::testing

#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace moor::testing {

// Sets the process's time zone (TZ, then tzset) for a scope, e.g.
// "America/New_York" or "Europe/Moscow" from the system's zone database, and
// puts the previous TZ back when dropped. The time zone is process-wide: use
// it only in tests that run no other threads reading local time meanwhile.
class TimeZoneScope {
 public:
  explicit TimeZoneScope(const char* zone) {
    if (const char* old = std::getenv("TZ")) m_previous = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~TimeZoneScope() {
    if (m_previous) {
      ::setenv("TZ", m_previous->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  TimeZoneScope(const TimeZoneScope&) = delete;
  TimeZoneScope& operator=(const TimeZoneScope&) = delete;

 private:
  std::optional<std::string> m_previous;
};

}  // namespace moor::testing

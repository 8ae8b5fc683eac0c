#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "moor-core/base/clock.h"
#include "moor-core/base/result.h"

namespace moor::desktop {

// A proleptic Gregorian calendar date in the years 1 to 9999, the range in
// which its text form keeps four year digits. A plain value.
class LocalDate {
 public:
  static constexpr int kFirstYear = 1;
  static constexpr int kLastYear = 9999;

  // 0001-01-01.
  LocalDate() = default;

  // The date, or nothing when it is not a real date of that range.
  [[nodiscard]] static std::optional<LocalDate> from_ymd(int year, unsigned month, unsigned day);
  // Reads "YYYY-MM-DD" (exactly that shape). Failure: an InvalidData error
  // naming the text.
  [[nodiscard]] static Result<LocalDate> parse(std::string_view text);

  [[nodiscard]] int year() const { return static_cast<int>(m_ymd.year()); }
  [[nodiscard]] unsigned month() const { return static_cast<unsigned>(m_ymd.month()); }
  [[nodiscard]] unsigned day() const { return static_cast<unsigned>(m_ymd.day()); }

  // The date `days` later, or nothing when that is past 9999-12-31.
  [[nodiscard]] std::optional<LocalDate> plus_days(std::uint32_t days) const;
  // "YYYY-MM-DD".
  [[nodiscard]] std::string to_string() const;

  auto operator<=>(const LocalDate& other) const {
    return std::chrono::sys_days(m_ymd) <=> std::chrono::sys_days(other.m_ymd);
  }
  bool operator==(const LocalDate&) const = default;

 private:
  explicit LocalDate(std::chrono::year_month_day ymd) : m_ymd(ymd) {}
  std::chrono::year_month_day m_ymd{std::chrono::year(kFirstYear), std::chrono::January, std::chrono::day(1)};
};

// A time of day to the nanosecond, 00:00:00 to 23:59:59.999999999.
class TimeOfDay {
 public:
  using Nanos = std::chrono::nanoseconds;

  // Midnight.
  TimeOfDay() = default;

  // Nothing when a field is out of range (hours 0-23, minutes and seconds 0-59,
  // fraction below one second).
  [[nodiscard]] static std::optional<TimeOfDay> from_hms(unsigned hours, unsigned minutes, unsigned seconds,
                                                         Nanos fraction = Nanos(0));
  // Reads "HH:MM:SS" optionally followed by "." and 1 to 9 fraction digits.
  // Failure: an InvalidData error naming the text.
  [[nodiscard]] static Result<TimeOfDay> parse(std::string_view text);

  [[nodiscard]] Nanos since_midnight() const { return m_since_midnight; }
  // "HH:MM:SS", then only when there is a fraction "." and 3, 6 or 9 digits
  // (the fewest of those that hold it exactly).
  [[nodiscard]] std::string to_string() const;

  auto operator<=>(const TimeOfDay&) const = default;

 private:
  explicit TimeOfDay(Nanos since_midnight) : m_since_midnight(since_midnight) {}
  Nanos m_since_midnight{0};
};

// A local date and time of day, ordered date first.
struct LocalDateTime {
  LocalDate date;
  TimeOfDay time;

  auto operator<=>(const LocalDateTime&) const = default;
};

// The local date-time of an instant in the system's time zone (TZ, read
// through localtime_r, so daylight-saving changes of the zone's history
// apply). Failure: "The next run date is out of range" when the instant's
// local year is outside 1 to 9999. Any thread.
[[nodiscard]] Result<LocalDateTime> local_date_time_at(WallInstant instant);
// The local date-time of wall_now() (the thread's installed clock).
[[nodiscard]] Result<LocalDateTime> current_local_date_time();

}  // namespace moor::desktop

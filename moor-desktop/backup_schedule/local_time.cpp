/*
 * Turns calendar dates and times of day into fixed-width text and back, and splits a wall-clock
 * instant into a local date and time. Both parsers read digit fields at fixed offsets, check the
 * separators, then pass the numbers to from_ymd or from_hms. The fields from localtime_r take the
 * same route, so text and clock input meet the same range checks.
 */
#include "moor-desktop/backup_schedule/local_time.h"

#include <ctime>

#include <fmt/format.h>

#include "moor-core/texts/job_texts.h"

namespace moor::desktop {
namespace {

using std::chrono::nanoseconds;

// Reads exactly `width` ASCII digits at text[pos].
std::optional<unsigned> digits(std::string_view text, std::size_t pos, std::size_t width) {
  // A field running past the end gives nothing, so the parsers can request their fields before
  // they test the length. The widest request is nine digits, and 999999999 fits a 32-bit unsigned.
  if (pos + width > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = pos; i < pos + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return value;
}

Error bad_text(std::string_view what, std::string_view text) {
  return Error(ErrorKind::InvalidData, fmt::format("invalid {} \"{}\"", what, text));
}

}  // namespace

std::optional<LocalDate> LocalDate::from_ymd(int year, unsigned month, unsigned day) {
  // The range is tested before chrono::year is built, because that type holds only -32767 to
  // 32767.
  if (year < kFirstYear || year > kLastYear) return std::nullopt;
  const std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
  if (!ymd.ok()) return std::nullopt;
  return LocalDate(ymd);
}

Result<LocalDate> LocalDate::parse(std::string_view text) {
  const auto y = digits(text, 0, 4);
  const auto m = digits(text, 5, 2);
  const auto d = digits(text, 8, 2);
  // The length test comes first so that text[4] and text[7] are read only when they exist.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !y || !m || !d) return bad_text("date", text);
  std::optional<LocalDate> date = from_ymd(static_cast<int>(*y), *m, *d);
  if (!date) return bad_text("date", text);
  return *date;
}

std::optional<LocalDate> LocalDate::plus_days(std::uint32_t days) const {
  const std::chrono::sys_days last{std::chrono::year(kLastYear) / std::chrono::December / 31};
  const std::chrono::sys_days from{m_ymd};
  // No LocalDate lies past the last day, so the difference is never negative and the cast is
  // exact. From 9999-12-25 it is 6: adding 6 days works, adding 7 gives nothing.
  if (days > static_cast<std::uint32_t>((last - from).count())) return std::nullopt;
  return LocalDate(std::chrono::year_month_day{from + std::chrono::days(days)});
}

std::string LocalDate::to_string() const { return fmt::format("{:04}-{:02}-{:02}", year(), month(), day()); }

std::optional<TimeOfDay> TimeOfDay::from_hms(unsigned hours, unsigned minutes, unsigned seconds, Nanos fraction) {
  if (hours > 23 || minutes > 59 || seconds > 59 || fraction < Nanos(0) || fraction >= std::chrono::seconds(1)) {
    return std::nullopt;
  }
  return TimeOfDay(std::chrono::hours(hours) + std::chrono::minutes(minutes) + std::chrono::seconds(seconds) +
                   fraction);
}

Result<TimeOfDay> TimeOfDay::parse(std::string_view text) {
  const auto h = digits(text, 0, 2);
  const auto m = digits(text, 3, 2);
  const auto s = digits(text, 6, 2);
  if (text.size() < 8 || text[2] != ':' || text[5] != ':' || !h || !m || !s) return bad_text("time of day", text);
  std::int64_t fraction = 0;
  if (text.size() > 8) {
    // With exactly nine characters, as in "03:00:00.", substr(9) is still valid and yields an
    // empty view, which the next test refuses.
    const std::string_view frac = text.substr(9);
    if (text[8] != '.' || frac.empty() || frac.size() > 9) return bad_text("time of day", text);
    const auto value = digits(frac, 0, frac.size());
    if (!value) return bad_text("time of day", text);
    fraction = *value;
    // Scales the digits to nanoseconds: "5" is multiplied by ten eight times and becomes
    // 500000000.
    for (std::size_t i = frac.size(); i < 9; ++i) fraction *= 10;
  }
  std::optional<TimeOfDay> time = from_hms(*h, *m, *s, Nanos(fraction));
  if (!time) return bad_text("time of day", text);
  return *time;
}

std::string TimeOfDay::to_string() const {
  const std::int64_t total = m_since_midnight.count();
  const std::int64_t secs = total / 1'000'000'000;
  const std::int64_t frac = total % 1'000'000'000;
  std::string out = fmt::format("{:02}:{:02}:{:02}", secs / 3600, secs / 60 % 60, secs % 60);
  if (frac == 0) return out;
  // The coarsest unit is tried first, so the shortest exact form wins: 120000000 gives ".120",
  // 123456000 gives ".123456".
  if (frac % 1'000'000 == 0) return out + fmt::format(".{:03}", frac / 1'000'000);
  if (frac % 1'000 == 0) return out + fmt::format(".{:06}", frac / 1'000);
  return out + fmt::format(".{:09}", frac);
}

Result<LocalDateTime> local_date_time_at(WallInstant instant) {
  // Rounding down keeps the fraction non-negative before 1970: -0.25 s becomes second -1 plus 750
  // ms. Truncation would leave -250 ms, which from_hms refuses.
  const auto whole = std::chrono::floor<std::chrono::seconds>(instant);
  const nanoseconds fraction = std::chrono::duration_cast<nanoseconds>(instant - whole);
  const std::time_t seconds = static_cast<std::time_t>(whole.time_since_epoch().count());
  std::tm tm{};
  if (::localtime_r(&seconds, &tm) == nullptr) return Error(texts::kNextRunDateIsOutOfRange);
  std::optional<LocalDate> date =
      LocalDate::from_ymd(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday));
  if (!date) return Error(texts::kNextRunDateIsOutOfRange);
  // A leap second (tm_sec 60, only in "right/" zones) counts as the last
  // moment of its minute.
  const unsigned sec = tm.tm_sec > 59 ? 59 : static_cast<unsigned>(tm.tm_sec);
  std::optional<TimeOfDay> time =
      TimeOfDay::from_hms(static_cast<unsigned>(tm.tm_hour), static_cast<unsigned>(tm.tm_min), sec, fraction);
  // `time` needs no test: the fraction is below one second, `sec` is capped at 59, and localtime_r
  // keeps hours and minutes in range.
  return LocalDateTime{*date, *time};
}

Result<LocalDateTime> current_local_date_time() { return local_date_time_at(wall_now()); }

}  // namespace moor::desktop

/*
 * Turns an RFC 3339 date-time into Unix seconds, reading strictly from left to right. The take_
 * helpers share one string_view by reference: what a helper accepts it cuts off the front, so the
 * order of calls in parse_rfc3339_seconds is the grammar itself. TRY hands the first failure, one
 * of four fixed errors, straight to the caller. Single fields are range-checked as they are read,
 * the day against its month only once the whole text is consumed. The date then becomes a day
 * count, and the offset is subtracted last.
 */
#include "moor-desktop/update_check/release_date.h"

namespace moor::desktop {
namespace {

moor::Error too_short() { return moor::Error(moor::ErrorKind::InvalidInput, "premature end of input"); }
moor::Error invalid() { return moor::Error(moor::ErrorKind::InvalidInput, "input contains invalid characters"); }
moor::Error out_of_range() { return moor::Error(moor::ErrorKind::InvalidInput, "input is out of range"); }
moor::Error too_long() { return moor::Error(moor::ErrorKind::InvalidInput, "trailing input"); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Exactly `digits` decimal digits at the front of `text`, taken off it.
moor::Result<std::int64_t> take_digits(std::string_view& text, std::size_t digits) {
  // Length is tested before content, so "20x" read as four digits fails as a premature end, not as
  // an invalid character.
  if (text.size() < digits) return too_short();
  std::int64_t value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    if (!is_digit(text[i])) return invalid();
    value = value * 10 + (text[i] - '0');
  }
  text.remove_prefix(digits);
  return value;
}

moor::Result<void> take_char(std::string_view& text, char c) {
  if (text.empty()) return too_short();
  if (text.front() != c) return invalid();
  text.remove_prefix(1);
  return {};
}

// Two digits of a field that must lie in [low, high].
moor::Result<std::int64_t> take_field(std::string_view& text, std::int64_t low, std::int64_t high) {
  const std::int64_t value = TRY(take_digits(text, 2));
  if (value < low || value > high) return out_of_range();
  return value;
}

// "Z", "z" or a signed offset "HH:MM", in seconds east of UTC.
moor::Result<std::int64_t> take_offset(std::string_view& text) {
  if (text.empty()) return too_short();
  if (text.front() == 'Z' || text.front() == 'z') {
    text.remove_prefix(1);
    return 0;
  }
  // The sign takes three bytes in UTF-8, so it is matched as a prefix and removed by its size
  // rather than compared with front().
  constexpr std::string_view kMinusSign = "\xE2\x88\x92";  // U+2212
  bool negative = false;
  if (text.front() == '+') {
    text.remove_prefix(1);
  } else if (text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  } else if (text.starts_with(kMinusSign)) {
    negative = true;
    text.remove_prefix(kMinusSign.size());
  } else {
    return invalid();
  }
  if (text.size() < 2) return too_short();
  if (!is_digit(text[0]) || !is_digit(text[1])) return invalid();
  const std::int64_t hours = (text[0] - '0') * 10 + (text[1] - '0');
  text.remove_prefix(2);
  TRY(take_char(text, ':'));
  if (text.size() < 2) return too_short();
  // The second digit is looked at before the first: "6x" is an invalid character, while "60" is
  // out of range.
  if (!is_digit(text[1])) return invalid();
  if (text[0] >= '6' && text[0] <= '9') return out_of_range();
  if (!is_digit(text[0])) return invalid();
  const std::int64_t minutes = (text[0] - '0') * 10 + (text[1] - '0');
  text.remove_prefix(2);
  // The hour range comes last, so malformed minutes are reported ahead of an hour such as 24.
  if (hours > 23) return out_of_range();
  const std::int64_t seconds = hours * 3600 + minutes * 60;
  return negative ? -seconds : seconds;
}

std::int64_t days_in_month(std::int64_t year, std::int64_t month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The index needs a month of 1 to 12, which take_field has ensured by then. 2000 is a leap year,
  // 1900 is not.
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
  // Years are counted from March, which puts the leap day at the end; January and February belong
  // to the year before.
  year -= month <= 2 ? 1 : 0;
  // Division truncates towards zero, so negative years are shifted first to round down: -1 gives
  // era -1 and year_of_era 399.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: April gives 155
  // / 5 = 31.
  const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era of 400 years has 146097 days; 719468 is the distance from 0000-03-01 to 1970-01-01, so
  // that day yields 0.
  return era * 146097 + day_of_era - 719468;
}

}  // namespace

moor::Result<std::int64_t> parse_rfc3339_seconds(std::string_view text) {
  const std::int64_t year = TRY(take_digits(text, 4));
  TRY(take_char(text, '-'));
  const std::int64_t month = TRY(take_field(text, 1, 12));
  TRY(take_char(text, '-'));
  const std::int64_t day = TRY(take_field(text, 1, 31));
  if (text.empty()) return too_short();
  if (text.front() != 'T' && text.front() != 't' && text.front() != ' ') return invalid();
  text.remove_prefix(1);
  const std::int64_t hour = TRY(take_field(text, 0, 23));
  TRY(take_char(text, ':'));
  const std::int64_t minute = TRY(take_field(text, 0, 59));
  TRY(take_char(text, ':'));
  std::int64_t second = TRY(take_field(text, 0, 60));
  if (text.starts_with('.')) {
    // The fraction needs at least one digit and is then dropped, which rounds down before 1970 as
    // well.
    text.remove_prefix(1);
    if (text.empty()) return too_short();
    if (!is_digit(text.front())) return invalid();
    while (!text.empty() && is_digit(text.front())) text.remove_prefix(1);
  }
  const std::int64_t offset = TRY(take_offset(text));
  if (!text.empty()) return too_long();
  // Catches dates such as 2026-02-30, whose day passed the plain 1 to 31 check.
  if (day > days_in_month(year, month)) return out_of_range();
  if (second == 60) second = 59;  // a leap second belongs to the second before it
  // "1970-01-01T01:00:00+02:00" gives 0 + 3600 - 7200 = -3600.
  return days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
}

}  // namespace moor::desktop

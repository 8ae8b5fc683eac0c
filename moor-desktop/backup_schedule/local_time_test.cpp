/*
 * Checks the text forms, range limits and zone conversion of the local date and time types. Tables
 * of cases run under SCOPED_TRACE, so a failure names its row, and expected times are built
 * through one helper. The zone cases enter a time zone scope per row and compare the converted
 * instant as text.
 */
#include "moor-desktop/backup_schedule/local_time.h"

#include <gtest/gtest.h>

#include "moor-core/testing/time_zone_scope.h"

namespace moor::desktop {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// Dereferences the optional unchecked, so the fields passed in must be within from_hms's ranges.
TimeOfDay tod(unsigned h, unsigned m, unsigned s, nanoseconds frac = 0ns) {
  return *TimeOfDay::from_hms(h, m, s, frac);
}

TEST(LocalTimeTest, TimeOfDayTextKeepsFractionsIn3_6Or9Digits) {
  struct Case {
    const char* name;
    TimeOfDay time;
    const char* text;
  };
  const Case cases[] = {
      {"whole", tod(3, 0, 0), "03:00:00"},
      {"half second", tod(3, 0, 0, 500ms), "03:00:00.500"},
      {"micro", tod(23, 59, 59, 123456us), "23:59:59.123456"},
      {"nano", tod(0, 0, 0, 1ns), "00:00:00.000000001"},
      {"milli with trailing micro zeros", tod(12, 34, 56, 120ms), "12:34:56.120"},
  };
  // Each row is checked in both directions, so the text must also parse back to the same
  // nanosecond count.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.time.to_string(), c.text);
    EXPECT_EQ(MUST(TimeOfDay::parse(c.text)), c.time);
  }
  // A one-digit fraction is accepted on input but never written, since to_string would give
  // ".500". That is why it stands outside the two-way table.
  EXPECT_EQ(MUST(TimeOfDay::parse("03:00:00.5")), tod(3, 0, 0, 500ms));
  // Most of these break the shape. "24:00:00", "03:60:00" and "03:00:60" have the right shape and
  // fail only on the range check in from_hms.
  for (const char* bad : {"3:00:00", "03:00", "24:00:00", "03:60:00", "03:00:60", "03:00:00.", "03:00:00.1234567890",
                          "03:00:00,5", "03:00:00.5x", "0a:00:00", ""}) {
    SCOPED_TRACE(bad);
    Result<TimeOfDay> r = TimeOfDay::parse(bad);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), ErrorKind::InvalidData);
  }
}

TEST(LocalTimeTest, DatesAreProlepticGregorianUpTo9999) {
  const LocalDate leap = *LocalDate::from_ymd(2024, 2, 28);
  EXPECT_EQ(leap.plus_days(1)->to_string(), "2024-02-29");
  EXPECT_EQ(LocalDate::from_ymd(2023, 2, 28)->plus_days(1)->to_string(), "2023-03-01");
  EXPECT_EQ(LocalDate::from_ymd(2023, 12, 31)->plus_days(1)->to_string(), "2024-01-01");
  EXPECT_EQ(LocalDate::from_ymd(1, 1, 1)->to_string(), "0001-01-01");
  EXPECT_EQ(LocalDate::from_ymd(9999, 12, 25)->plus_days(6)->to_string(), "9999-12-31");
  EXPECT_FALSE(LocalDate::from_ymd(9999, 12, 25)->plus_days(7).has_value());
  // The product is 4294836225, which fits 32 unsigned bits but would be -131071 if read as signed.
  // The row therefore fails if the limit is ever compared as a signed 32-bit number.
  EXPECT_FALSE(LocalDate::from_ymd(1, 1, 1)->plus_days(65535u * 65535u).has_value());
  EXPECT_FALSE(LocalDate::from_ymd(2024, 1, 1)->plus_days(UINT32_MAX).has_value());
  EXPECT_EQ(MUST(LocalDate::parse("2024-02-29")), leap.plus_days(1));
  // "2023-02-29", "2024-13-01", "2024-00-10" and "0000-01-01" are well formed and reach from_ymd;
  // the others fail on length, digits or separators.
  for (const char* bad : {"2023-02-29", "2024-13-01", "2024-00-10", "24-01-01", "+10000-01-01", "0000-01-01",
                          "2024-1-01", "2024-01-01 ", "2024/01/01"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(LocalDate::parse(bad).has_value());
  }
  EXPECT_LT(*LocalDate::from_ymd(2024, 1, 31), *LocalDate::from_ymd(2024, 2, 1));
  // 23:00 on the earlier date must sort before midnight of the next day, which holds only if the
  // date is compared before the time.
  EXPECT_LT((LocalDateTime{leap, tod(23, 0, 0)}), (LocalDateTime{*leap.plus_days(1), tod(0, 0, 0)}));
}

// Instants in UTC; what the clock of each zone showed then.
TEST(LocalTimeTest, LocalTimeFollowsTheZonesDaylightSavingHistory) {
  struct Case {
    const char* zone;
    sys_time<nanoseconds> utc;
    const char* date;
    const char* time;
  };
  // `t` counts from UTC midnight of `d`, so the local date can differ from `d`: 23:00 UTC on 26
  // March 2011 is already the 27th in Moscow.
  const auto at = [](year_month_day d, nanoseconds t) { return sys_time<nanoseconds>(sys_days(d)) + t; };
  // Paired rows sit on both sides of a change. In November, 05:30 UTC less four hours and 06:30
  // UTC less five both show 01:30.
  const Case cases[] = {
      // New York springs forward at 02:00 EST: 01:59:59 is followed by 03:00:00.
      {"America/New_York", at(2024y / March / 10, 6h + 59min + 59s + 250ms), "2024-03-10", "01:59:59.250"},
      {"America/New_York", at(2024y / March / 10, 7h), "2024-03-10", "03:00:00"},
      // ...and falls back at 02:00 EDT: 01:30 comes twice.
      {"America/New_York", at(2024y / November / 3, 5h + 30min), "2024-11-03", "01:30:00"},
      {"America/New_York", at(2024y / November / 3, 6h + 30min), "2024-11-03", "01:30:00"},
      // Local midnight is 05:00 UTC in winter.
      {"America/New_York", at(2025y / January / 1, 4h + 59min + 59s), "2024-12-31", "23:59:59"},
      // Moscow moved to UTC+4 for good in March 2011 (02:00 → 03:00) ...
      {"Europe/Moscow", at(2011y / March / 26, 22h + 59min + 59s), "2011-03-27", "01:59:59"},
      {"Europe/Moscow", at(2011y / March / 26, 23h), "2011-03-27", "03:00:00"},
      // ... and back to UTC+3 in October 2014 (02:00 → 01:00).
      {"Europe/Moscow", at(2014y / October / 25, 21h + 59min + 59s), "2014-10-26", "01:59:59"},
      {"Europe/Moscow", at(2014y / October / 25, 22h), "2014-10-26", "01:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.date + " " + c.time);
    testing::TimeZoneScope zone(c.zone);
    // The cast is explicit because system_clock may tick more coarsely than a nanosecond; the 250
    // ms row survives either way.
    const LocalDateTime local = MUST(local_date_time_at(time_point_cast<system_clock::duration>(c.utc)));
    EXPECT_EQ(local.date.to_string(), c.date);
    EXPECT_EQ(local.time.to_string(), c.time);
  }
}

}  // namespace
}  // namespace moor::desktop

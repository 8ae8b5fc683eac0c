/*
 * Checks the free-space rule at its edges and the query that feeds it. The arithmetic is tested
 * with plain numbers in a table, where a byte more or less changes the outcome or the rounding.
 * The query is tested once against a small mounted volume and once with a probe that fails, to see
 * the system error kept beneath the message.
 */
#include "moor-core/storage/free_space.h"

#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "moor-core/testing/small_volume.h"

namespace moor::storage {
namespace {

constexpr std::uint64_t kMiB = 1048576;

// Takes the MiB figures as text, so each case states the rounded numbers it expects instead of
// repeating the calculation under test.
std::string insufficient_text(const std::string& available, const std::string& required) {
  return "Insufficient disk space. Available " + available + " MiB, required at least " + required +
         " MiB including a 32 MiB reserve. Free up space and run the job again.";
}

TEST(FreeSpaceTest, ReserveAndRoundingRules) {
  UiLanguageScope english(kUiEnglish);
  struct Case {
    const char* name;
    std::uint64_t free_bytes;
    std::uint64_t size;
    std::string expected_error;  // empty: success
  };
  // The last two sizes are neighbours: 0xFFFFFFFFFE000000 is UINT64_MAX - kFreeSpaceReserve + 1,
  // the first size whose sum with the reserve no longer fits 64 bits. "One byte rounds up" needs
  // 32 MiB + 1 byte, shown as 33.
  const Case cases[] = {
      {"exactly the reserve", 32 * kMiB, 0, ""},
      {"one byte short of the reserve", 32 * kMiB - 1, 0, insufficient_text("31", "32")},
      {"one byte rounds up", 0, 1, insufficient_text("0", "33")},
      {"whole MiB does not round", 40 * kMiB, 10 * kMiB, insufficient_text("40", "42")},
      {"size plus reserve fits exactly", 42 * kMiB, 10 * kMiB, ""},
      {"largest size that fits the range", UINT64_MAX, UINT64_MAX - kFreeSpaceReserve, ""},
      {"size overflows with the reserve", UINT64_MAX, 0xFFFFFFFFFE000000ULL,
       "The estimated size exceeds the supported range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<void> r = require_free_space(c.free_bytes, c.size);
    if (c.expected_error.empty()) {
      EXPECT_TRUE(r.has_value()) << r.error().text();
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().text(), c.expected_error);
    }
  }
}

TEST(FreeSpaceTest, RussianTextNamesTheSameNumbers) {
  UiLanguageScope russian(kUiRussian);
  // One byte short of 32 MiB shows as 31, and 1 byte plus the reserve shows as 33.
  Result<void> r = require_free_space(32 * kMiB - 1, 1);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(),
            "Недостаточно места на диске: доступно 31 МиБ, требуется не менее 33 МиБ (включая запас 32 МиБ). "
            "Освободите место и повторите задание.");
}

TEST(FreeSpaceTest, MeasuresTheRealVolumeAtTheNearestExistingFolder) {
  UiLanguageScope english(kUiEnglish);
  testing::SmallVolume volume(40 * kMiB);
  MOOR_REQUIRE(volume.mounted(), "no small volume: " << volume.error());
  // None of these folders is created, so the measurement has to climb to the volume's root.
  const auto not_yet_made = volume / "a/b/c";
  // Of 40 MiB the reserve leaves 8 MiB. One byte less than that passes; one byte more needs 40 MiB
  // + 1 byte, shown as 41.
  EXPECT_TRUE(check_free_space(not_yet_made, 8 * kMiB - 1).has_value());
  Result<void> r = check_free_space(not_yet_made, 8 * kMiB + 1);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), insufficient_text("40", "41"));
}

TEST(FreeSpaceTest, AFailedQueryIsReportedWithItsCause) {
  UiLanguageScope english(kUiEnglish);
  FreeSpaceProbe broken = [](const std::filesystem::path&) -> Result<std::uint64_t> {
    return Error::from_errno(EIO);
  };
  // The probe ignores its argument, so the path need not exist; the size 0 plays no part because
  // the query fails first.
  Result<void> r = check_free_space("/anything", 0, broken);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "Could not check free disk space");
  // The message is wrapped around the probe's error, so code that needs the system code can still
  // reach it.
  ASSERT_NE(r.error().cause(), nullptr);
  EXPECT_EQ(r.error().cause()->os_code(), EIO);
}

}  // namespace
}  // namespace moor::storage

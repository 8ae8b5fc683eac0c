/*
 * Checks the mapping in both directions on plain values, without a catalog: a table of stored
 * texts going in, then the two texts coming out.
 */
#include "moor-desktop/catalog/ui_language_setting.h"

#include <gtest/gtest.h>

namespace moor::desktop {
namespace {

TEST(UiLanguageSettingTest, OnlyExactlyEnMeansEnglish) {
  struct Case {
    const char* name;
    std::optional<std::string_view> stored;
    UiLanguage expect;
  };
  const Case cases[] = {
      {"en", "en", kUiEnglish},
      {"ru", "ru", kUiRussian},
      {"upper", "EN", kUiRussian},
      {"word", "english", kUiRussian},
      {"missing row", std::nullopt, kUiRussian},
      {"padded", "en ", kUiRussian},
  };
  for (const Case& c : cases) {
    // Adds the case name to a failure, since one assertion serves the whole table.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ui_language_from_setting(c.stored), c.expect);
  }
  EXPECT_EQ(ui_language_setting_value(kUiEnglish), "en");
  EXPECT_EQ(ui_language_setting_value(kUiRussian), "ru");
}

}  // namespace
}  // namespace moor::desktop

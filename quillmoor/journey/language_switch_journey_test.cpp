// Switching the interface language on Settings leaves the page where it was:
// the screen's title stays in view after each switch, whichever language the
// window started in.

#include <QLabel>
#include <QScrollBar>

#include <gtest/gtest.h>

#include "moor-core/testing/temp_dir.h"
#include "moor-core/texts/app_texts.h"
#include "quillmoor/journey/journey.h"

namespace quillmoor::journey {
namespace {

class LanguageSwitchJourney : public ::testing::TestWithParam<moor::UiLanguage> {};

// Each run makes two switches and checks after both that the scroll bar is still at 0, that the
// title is in view and that it reads in the new language.
TEST_P(LanguageSwitchJourney, SettingsStayAtTheirStart) {
  moor::testing::TempDir dir("quillmoor-journey-");
  const moor::UiLanguage first = GetParam();
  const moor::UiLanguage other = first == moor::kUiRussian ? moor::kUiEnglish : moor::kUiRussian;
  store_language(dir / "data", first);

  Journey journey("language-switch", dir / "data");
  ASSERT_TRUE(journey.activate());
  ASSERT_TRUE(journey.wait_until_idle());
  ASSERT_TRUE(journey.click("nav-settings"));
  ASSERT_TRUE(journey.wait_for("language-en"));
  // On a page that fits the window the bar would be at 0 whatever the switch did, and the check
  // below would prove nothing.
  ASSERT_GT(journey.workspace()->verticalScrollBar()->maximum(), 0) << "the page can scroll at all";

  // Away and back again: a window started in Russian goes to English and then to Russian, so each
  // run covers both directions.
  for (const moor::UiLanguage language : {other, first}) {
    SCOPED_TRACE(language_tag(language));
    ASSERT_TRUE(journey.click(language == moor::kUiRussian ? "language-ru" : "language-en"));
    ASSERT_TRUE(journey.wait_until([&] { return journey.state().ui_language == language; }, "the new language"));
    ASSERT_TRUE(journey.wait_until_idle());
    EXPECT_EQ(journey.workspace()->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(journey.in_view("title"));
    // Looked up after the switch, since the window may have replaced the label.
    auto* title = qobject_cast<QLabel*>(journey.find("title"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text().toStdString(),
              language == moor::kUiRussian ? moor::texts::kSettings.ru : moor::texts::kSettings.en);
    // The language is part of the file name, so the two rounds do not overwrite each other.
    journey.screenshot("settings");
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageSwitchJourney, ::testing::ValuesIn(kBothLanguages), language_case_name);

}  // namespace
}  // namespace quillmoor::journey

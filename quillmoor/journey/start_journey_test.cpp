#include <gtest/gtest.h>

#include "moor-core/testing/temp_dir.h"
#include "moor-core/texts/job_texts.h"
#include "quillmoor/journey/journey.h"

namespace quillmoor::journey {
namespace {

// A first start on an empty data folder: the window opens its catalog,
// finishes the start-up check and moves between its screens by the
// navigation buttons, in each language.
class FirstStart : public ::testing::TestWithParam<moor::UiLanguage> {};

TEST_P(FirstStart, OpensAndNavigates) {
  moor::testing::TempDir dir("quillmoor-journey-");
  const moor::UiLanguage language = GetParam();
  store_language(dir / "data", language);
  moor::UiLanguageScope scope(language);

  Journey journey("first-start", dir / "data");
  ASSERT_TRUE(journey.wait_until_idle());
  EXPECT_EQ(journey.state().ui_language, language);
  journey.screenshot("projects");

  ASSERT_TRUE(journey.click("nav-tasks"));
  ASSERT_TRUE(journey.wait_until([&] { return journey.state().screen.kind == ScreenKind::Tasks; }, "Tasks screen"));
  EXPECT_TRUE(journey.shows_text(moor::texts::kTasks.str()));
  journey.screenshot("tasks");

  ASSERT_TRUE(journey.click("nav-settings"));
  ASSERT_TRUE(journey.wait_for("language-en"));
  journey.screenshot("settings");
}

INSTANTIATE_TEST_SUITE_P(Languages, FirstStart, ::testing::ValuesIn(kBothLanguages), language_case_name);

}  // namespace
}  // namespace quillmoor::journey

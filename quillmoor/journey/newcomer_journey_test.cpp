// A newcomer's first project, as the keyboard and the eye meet it: the
// name typed the moment the editor first opens lands in the name field
// whole, and an error that the save at the bottom of the long site form
// produces is shown where the user is looking.

#include <QLineEdit>
#include <QScrollBar>

#include <gtest/gtest.h>

#include "moor-core/testing/temp_dir.h"
#include "moor-core/texts/project_texts.h"
#include "moor-core/texts/web_texts.h"
#include "quillmoor/journey/journey.h"

namespace quillmoor::journey {
namespace {

class NewcomerJourney : public ::testing::TestWithParam<moor::UiLanguage> {
 protected:
  void SetUp() override {
    store_language(m_dir / "data", GetParam());
    m_language.emplace(GetParam());
  }
  moor::testing::TempDir m_dir{"quillmoor-journey-"};
  std::optional<moor::UiLanguageScope> m_language;
};

// The first opening of the editor after a start: the user types at once,
// without clicking into the field; every key reaches the name.
TEST_P(NewcomerJourney, KeysTypedAsTheEditorFirstOpensReachTheName) {
  Journey journey("newcomer-keys", m_dir / "data");
  ASSERT_TRUE(journey.activate());
  ASSERT_TRUE(journey.wait_until_idle());
  ASSERT_TRUE(journey.click("add-project"));
  ASSERT_TRUE(journey.wait_until([&] { return journey.state().editing.editor.has_value(); }, "the editor"));
  journey.type_at_focus("SFTP тест");
  auto* name = qobject_cast<QLineEdit*>(journey.find("project-name"));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text().toStdString(), "SFTP тест");
  ASSERT_TRUE(journey.wait_until(
      [&] {
        return journey.state().editing.editor &&
               journey.state().editing.editor->field_texts.get(Field::Name) == "SFTP тест";
      },
      "the typed name in the editor"));
  journey.screenshot("typed");
}

// "Save project" pressed at the bottom of the site form with a URL that is
// not HTTP: the error notice appears at the top of the workspace, which
// scrolls to show it; the corrected form saves and the project's page opens
// at its start.
TEST_P(NewcomerJourney, SaveErrorAtTheBottomOfTheSiteFormIsShownInView) {
  Journey journey("newcomer-notice", m_dir / "data");
  ASSERT_TRUE(journey.activate());
  ASSERT_TRUE(journey.wait_until_idle());
  ASSERT_TRUE(journey.click("add-project"));
  ASSERT_TRUE(journey.type("project-name", "Site"));
  ASSERT_TRUE(journey.retype("field-start_url", "htp:/x"));
  ASSERT_TRUE(journey.scroll_workspace_to_end());
  ASSERT_FALSE(journey.in_view("project-name")) << "the form is longer than the window";
  ASSERT_TRUE(journey.in_view("editor-save"));

  ASSERT_TRUE(journey.click("editor-save"));
  const std::string refusal = moor::texts::kUseHttpOrHttpsUrl.str();
  ASSERT_TRUE(journey.wait_until(
      [&] { return journey.state().notice.value_or("").find(refusal) != std::string::npos; }, "the URL refusal"));
  EXPECT_TRUE(journey.state().notice_is_error);
  ASSERT_TRUE(journey.wait_for("notice"));
  EXPECT_TRUE(journey.in_view("notice"));
  journey.screenshot("refused");

  ASSERT_TRUE(journey.retype("field-start_url", "http://127.0.0.1:9/"));
  ASSERT_TRUE(journey.scroll_workspace_to_end());
  ASSERT_TRUE(journey.click("editor-save"));
  ASSERT_TRUE(journey.wait_until([&] { return journey.state().screen.kind == ScreenKind::Project; },
                                 "the saved project's page"));
  ASSERT_TRUE(journey.wait_until_idle());
  EXPECT_EQ(journey.state().notice, moor::texts::kProjectSaved.str());
  EXPECT_EQ(journey.workspace()->verticalScrollBar()->value(), 0);
  EXPECT_TRUE(journey.in_view("notice"));
  journey.screenshot("saved");
}

INSTANTIATE_TEST_SUITE_P(Languages, NewcomerJourney, ::testing::ValuesIn(kBothLanguages), language_case_name);

}  // namespace
}  // namespace quillmoor::journey

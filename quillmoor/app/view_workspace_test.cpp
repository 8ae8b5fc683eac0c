// The workspace frame built from states that the update loop reaches: the
// header's title and actions, the notice and the operation line.

#include <gtest/gtest.h>

#include "moor-core/testing/temp_dir.h"
#include "quillmoor/app/app_loop_fixture.h"
#include "quillmoor/app/editor_edits.h"
#include "quillmoor/app/views.h"

namespace quillmoor {
namespace {

// The name is derived from the id, so "ftp" gives "Project ftp". It is read from the profile
// because the parameter has already been moved from.
moor::desktop::OverviewProject project(std::string id, moor::SourceKind kind) {
  moor::desktop::OverviewProject p;
  p.profile.id = std::move(id);
  p.profile.name = "Project " + p.profile.id;
  p.profile.source.kind = kind;
  return p;
}

// Each test gets its own loop and directory. Tests change the state directly and build the
// workspace again after each change, since a built tree does not follow the state.
class WorkspaceViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The loop must go idle first: the overview is dereferenced below, and the checks for enabled
    // buttons rely on may_act being true. The two projects then replace the loaded ones, one kind
    // that may be exported and one that may not.
    m_loop.run_until_idle();
    ASSERT_TRUE(may_act(state()));
    state().overview->projects = {project("ftp", moor::SourceKind::Ftp),
                                  project("kube", moor::SourceKind::Kubernetes)};
  }
  AppState& state() { return m_loop.state(); }
  Element workspace(moor::UiLanguage language) {
    // Texts are chosen while the tree is built, so the scope need not outlive this call.
    moor::UiLanguageScope scope(language);
    return view_workspace(state());
  }
  // The tree is a temporary, so the text is returned as a copy and not by reference.
  std::string title(moor::UiLanguage language) { return workspace(language).find("title")->content; }

  // Must stay above m_loop, whose initializer uses it. Members are destroyed in reverse order, so
  // the loop ends before its directory goes.
  moor::testing::TempDir m_dir;
  testing::AppLoop m_loop{m_dir / "data"};
};

TEST_F(WorkspaceViewTest, TitleNamesTheOpenProjectFileDialogOrTheNewProject) {
  struct Case {
    const char* name;
    std::function<void(AppState&)> arrange;
    const char* russian;
    const char* english;
  };
  const std::vector<Case> cases = {
      {"project list", [](AppState&) {}, "Проекты", "Projects"},
      {"new project editor", [](AppState& s) { s.editing.editor = new_project_editor(); }, "Новый проект",
       "New project"},
      {"import dialog over the list",
       [](AppState& s) {
         s.editing.project_file_dialog = ProjectFileDialog{{}, {}, ProjectFileDialog::Import{"a"}};
       },
       "Импорт проекта", "Import project"},
      {"export dialog over a project page",
       [](AppState& s) {
         s.screen = Screen::project("ftp");
         s.editing.project_file_dialog = ProjectFileDialog{{}, {}, ProjectFileDialog::Export{"ftp", false}};
       },
       "Экспорт проекта", "Export project"},
      {"project page", [](AppState& s) { s.screen = Screen::project("ftp"); }, "Project ftp", "Project ftp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts back the plain list before each case, so that an editor or dialog from the previous row
    // cannot decide the title.
    state().screen = Screen{ScreenKind::Projects, {}};
    state().editing.editor.reset();
    state().editing.project_file_dialog.reset();
    c.arrange(state());
    EXPECT_EQ(title(moor::kUiRussian), c.russian);
    EXPECT_EQ(title(moor::kUiEnglish), c.english);
  }
}

// Tells apart an action that is absent, where find returns null, from one that is disabled, where
// the button exists but on_press is empty.
TEST_F(WorkspaceViewTest, HeaderActionsFollowTheEditorTheDialogsAndTheProjectKind) {
  Element list = workspace(moor::kUiEnglish);
  ASSERT_TRUE(list.find("import-project") && list.find("add-project"));
  EXPECT_TRUE(list.find("add-project")->on_press);

  state().editing.editor = new_project_editor();
  list = workspace(moor::kUiEnglish);
  EXPECT_FALSE(list.find("import-project")) << "the editor is open";
  EXPECT_FALSE(list.find("add-project")) << "the editor is open";
  state().editing.editor.reset();

  state().screen = Screen::project("ftp");
  // Stops the test if the button is missing, because the next line dereferences the result.
  ASSERT_TRUE(workspace(moor::kUiEnglish).find("export-project"));
  EXPECT_TRUE(workspace(moor::kUiEnglish).find("export-project")->on_press);
  state().editing.project_file_dialog = ProjectFileDialog{{}, {}, ProjectFileDialog::Export{"ftp", false}};
  EXPECT_FALSE(workspace(moor::kUiEnglish).find("export-project")) << "hidden while the dialog is open";
  state().editing.project_file_dialog.reset();

  state().screen = Screen::project("kube");
  ASSERT_TRUE(workspace(moor::kUiEnglish).find("export-project"));
  EXPECT_FALSE(workspace(moor::kUiEnglish).find("export-project")->on_press) << "a Kubernetes project";
  // An unknown id behaves like a refused kind: the button stays, without a message.
  state().screen = Screen::project("gone");
  EXPECT_FALSE(workspace(moor::kUiEnglish).find("export-project")->on_press) << "a project not in the overview";
}

TEST_F(WorkspaceViewTest, NoticeIsShownInTheWindowsLanguage) {
  // Stored once, in Russian, and then shown in both languages: the translation happens when the
  // view is built, and the stored notice does not change.
  set_notice(state(), "Проект сохранён", false);
  EXPECT_EQ(workspace(moor::kUiEnglish).find("notice-text")->content, "Project saved");
  EXPECT_EQ(workspace(moor::kUiRussian).find("notice-text")->content, "Проект сохранён");
  set_notice(state(), "Proxy said no: 403", true);
  EXPECT_EQ(workspace(moor::kUiRussian).find("notice-text")->content, "Proxy said no: 403") << "no pair: as it is";
}

}  // namespace
}  // namespace quillmoor

/*
 * Tests the project editor by building its element tree from an AppState and looking elements up
 * by id. Each test puts the editor into some state through the edit functions or by assigning
 * fields, calls view() again and checks which elements exist, what they say and which can act. The
 * tree is a snapshot: a later change to the state shows up only in a newly built one. Messages are
 * read from the handlers and compared, not sent through the loop.
 */
#include "quillmoor/app/view_editor.h"

#include <gtest/gtest.h>

#include "quillmoor/app/app_loop_fixture.h"
#include "quillmoor/app/editor_edits.h"

namespace quillmoor {
namespace {

// Gives each test a fresh data folder, an app loop and an open editor for a new project.
class ViewEditorTest : public ::testing::Test {
 protected:
  // The loop settles first, so that work queued at startup is finished before the editor is put
  // into the state.
  void SetUp() override {
    m_loop.run_until_idle();
    state().editing.editor = new_project_editor();
  }
  AppState& state() { return m_loop.state(); }
  ProjectEditor& editor() { return *state().editing.editor; }
  Element view() { return view_project_editor(state()); }
  // An element counts as enabled when it has a handler for a press, an input or a toggle. A
  // missing id records a failure by itself, so EXPECT_FALSE(enabled(...)) cannot pass merely
  // because the element is gone.
  bool enabled(const char* id) {
    const Element tree = view();
    const Element* e = tree.find(id);
    EXPECT_TRUE(e) << id;
    return e && (e->on_press || e->on_input || e->on_toggle);
  }

  // Members are built in this order and destroyed in reverse, so the folder exists for as long as
  // the loop that uses it. The language scope is in force before SetUp and the test body run,
  // which the comparisons with English texts rely on.
  moor::testing::TempDir m_dir;
  testing::AppLoop m_loop{m_dir / "data"};
  moor::UiLanguageScope m_english{moor::kUiEnglish};
};

TEST_F(ViewEditorTest, WhileAnOperationRunsTheFormIsInertButKeepsItsTexts) {
  set_editor_field_text(editor(), Field::Name, "Site");
  state().operation_label = "Saving project";
  EXPECT_FALSE(enabled("project-name"));
  EXPECT_FALSE(enabled("toggle-3"));
  EXPECT_FALSE(enabled("choice-0-ftp"));
  EXPECT_FALSE(enabled("editor-save"));
  // The name is still in the tree although its input has lost its handler: a running operation
  // takes away the handlers, not the contents.
  EXPECT_EQ(view().find("project-name")->content, "Site");
  state().operation_label.reset();
  EXPECT_TRUE(enabled("project-name"));
  EXPECT_TRUE(enabled("editor-save"));
}

TEST_F(ViewEditorTest, SftpHostKeyGatesBrowseAndTestButNotSave) {
  set_editor_choice(editor(), ChooseSourceKind{moor::SourceKind::Sftp});
  // A host of blanks counts as no host, so there is nothing to fetch a fingerprint from. Saving
  // stays possible in this state, with neither a host nor a confirmed key.
  set_editor_field_text(editor(), Field::Host, "   ");
  EXPECT_FALSE(enabled("fingerprint-site"));
  EXPECT_FALSE(enabled("browse"));
  EXPECT_FALSE(enabled("editor-test"));
  EXPECT_TRUE(enabled("editor-save"));
  editor().source_host_key_trusted = true;
  EXPECT_FALSE(view().find("toggle-0")) << "no trust box without a stored key";
  EXPECT_TRUE(enabled("browse"));
  EXPECT_TRUE(enabled("editor-test"));

  // With the database reached through the site's SSH connection, the key confirmed above covers
  // both. Once the sharing is switched off, the database has an SSH host of its own whose key is
  // still unconfirmed, so Test is disabled again and a second fingerprint button appears.
  set_editor_toggle(editor(), Toggle::Database, true);
  set_editor_choice(editor(), ChooseDatabaseTransport{moor::DatabaseTransport::Ssh});
  editor().project.database->use_source_ssh = true;
  EXPECT_TRUE(enabled("editor-test")) << "reusing the site's SSH needs only its key";
  set_editor_toggle(editor(), Toggle::UseSourceSsh, false);
  EXPECT_FALSE(enabled("editor-test"));
  EXPECT_TRUE(view().find("fingerprint-database"));
}

TEST_F(ViewEditorTest, DatabaseRowsFollowTheEngineAndKind) {
  set_editor_choice(editor(), ChooseSourceKind{moor::SourceKind::Ftp});
  set_editor_toggle(editor(), Toggle::Database, true);
  // With an FTP source the tunnel choice depends on the engine: it is missing for the engine a new
  // database starts with and appears for PostgreSQL, while toggle-12 goes the other way.
  EXPECT_FALSE(view().find("choice-3-ssh-tunnel"));
  EXPECT_TRUE(view().find("toggle-12"));
  set_editor_choice(editor(), ChooseDatabaseEngine{moor::DatabaseEngine::Postgresql});
  EXPECT_TRUE(view().find("choice-3-ssh-tunnel"));
  EXPECT_FALSE(view().find("toggle-12"));
  EXPECT_EQ(view().find("field-db_port")->placeholder, "5432");
  EXPECT_EQ(view().find("field-port")->placeholder, "22") << "the port placeholder is 22 for FTP too";
  // An HTTP project never shows a database section, even when it holds one.
  editor().project.source.kind = moor::SourceKind::Http;
  // Assigning the kind directly leaves project.database set, so it is the view that has to hide
  // the section.
  EXPECT_FALSE(view().find("field-db_name"));
}

TEST_F(ViewEditorTest, LockedKindShowsOneLine) {
  // A new project starts as HTTP, hence the label below. The lock replaces the row of kind choices
  // with one line of text.
  editor().project.connection_locked = true;
  EXPECT_EQ(view().find("kind-locked")->content, "HTTP / HTTPS · type locked after the first successful connection");
  EXPECT_FALSE(view().find("choice-0-ftp"));
  // Local is the exception to the lock: the choices come back, while Save and Test stay disabled.
  editor().project.source.kind = moor::SourceKind::Local;
  EXPECT_TRUE(view().find("choice-0-ftp"));
  EXPECT_FALSE(enabled("editor-save"));
  EXPECT_FALSE(enabled("editor-test"));
}

// URLs and issues form one list with 40 rows to a page. Page numbers in the state and in messages
// start at 0, the ones on screen at 1.
TEST_F(ViewEditorTest, PreviewPagesOf40RowsWithTheClamp) {
  auto with_rows = [&](std::size_t urls, std::size_t issues, std::uint64_t page) {
    moor::web::CrawlPreview preview;
    for (std::size_t i = 0; i < urls; ++i) preview.urls.push_back("https://example.com/" + std::to_string(i));
    for (std::size_t i = 0; i < issues; ++i) preview.issues.push_back({"https://example.com/x", "HTTP: 404"});
    editor().crawl_preview = std::move(preview);
    editor().crawl_preview_page = page;
    return view();
  };
  Element empty = with_rows(0, 0, 0);
  EXPECT_EQ(empty.find("preview-summary")->content, "Eligible: 0 · Skipped: 0 · Issues: 0");
  EXPECT_FALSE(empty.find("preview-page"));
  // Exactly 40 rows still fit on one page, so the pager is left out; the 41st row brings it in.
  EXPECT_FALSE(with_rows(40, 0, 0).find("preview-page"));
  Element two = with_rows(41, 0, 0);
  EXPECT_EQ(two.find("preview-page")->content, "1 / 2");
  EXPECT_TRUE(two.find("preview-row-39"));
  EXPECT_FALSE(two.find("preview-row-40"));

  // 100 URLs and 20 issues make 120 rows, so 3 pages. The stored page 7 is clamped to index 2,
  // shown as "3 / 3", and Previous leads to index 1, counted from the clamped page and not from 7.
  // Row ids run through the whole list, so this page holds rows 80 to 119.
  Element clamped = with_rows(100, 20, 7);
  EXPECT_EQ(clamped.find("preview-page")->content, "3 / 3");
  ASSERT_TRUE(clamped.find("preview-previous")->on_press);
  const auto* previous = message_if<msg::PreviewPage>(*clamped.find("preview-previous")->on_press);
  ASSERT_TRUE(previous);
  EXPECT_EQ(previous->page, 1U);
  EXPECT_FALSE(clamped.find("preview-next")->on_press);
  EXPECT_EQ(clamped.find("preview-row-0"), nullptr);
  EXPECT_TRUE(clamped.find("preview-row-119"));

  // The note depends on a list reaching 500 entries; here the issues alone bring it up, and 499 do
  // not.
  EXPECT_TRUE(with_rows(0, 500, 0).find_content("Showing up to 500 skipped links and 500 issues"));
  EXPECT_FALSE(with_rows(0, 499, 0).find_content("Showing up to 500 skipped links and 500 issues"));
}

TEST_F(ViewEditorTest, ChooserWalksUpAndDownTheServer) {
  // A trailing slash is not a level of its own, so "/var/www/" leads to "/var", and a relative
  // path stays relative: "srv/data" leads to "srv".
  const std::vector<std::pair<std::string, std::string>> parents = {
      {"/var/www/", "/var"}, {"/var", "/"}, {"/", ""}, {"www", ""}, {"srv/data", "srv"}};
  for (const auto& [path, parent] : parents) EXPECT_EQ(editor_view::remote_parent_path(path), parent) << path;

  // The listed folder ends in a slash, so joining it with "logs" must not double the separator.
  state().editing.remote_listing = RemoteListing{"/var/", {"logs"}, std::nullopt, {}};
  // The tree needs a name because the message pointer below points into it.
  Element tree = view();
  const auto* down = message_if<msg::BrowseRemoteFolder>(*tree.find("chooser-folder-logs")->on_press);
  ASSERT_TRUE(down);
  EXPECT_EQ(down->folder, "/var/logs");
  EXPECT_TRUE(tree.find("chooser-choose")->on_press);

  // A listing that failed cannot be chosen, and Retry asks for the same folder again.
  state().editing.remote_listing = RemoteListing{"/srv", {}, moor::Error("Permission denied"), {}};
  tree = view();
  EXPECT_FALSE(tree.find("chooser-choose")->on_press);
  const auto* retry = message_if<msg::BrowseRemoteFolder>(*tree.find("chooser-retry")->on_press);
  ASSERT_TRUE(retry);
  EXPECT_EQ(retry->folder, "/srv");
}

}  // namespace
}  // namespace quillmoor

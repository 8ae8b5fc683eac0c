/*
 * Checks the project views by building them from a prepared state and searching the resulting
 * trees by id or by text. The fixture starts a real application loop, lets it settle, then
 * overwrites the overview and the project page with one project and two archives. Each test
 * changes a few state fields and builds the view again, because a tree keeps the texts and
 * messages it was built with. A control counts as disabled when its on_press is empty.
 */
#include <gtest/gtest.h>

#include "moor-core/testing/temp_dir.h"
#include "quillmoor/app/app_loop_fixture.h"
#include "quillmoor/app/views.h"
#include "quillmoor/app/views_project.h"

// The project list, the project page and the archive dialogs as element
// trees of a hand-made state (a real catalog, so the readiness rules hold).
namespace quillmoor {
namespace {

const std::string kShop = "aaaaaaaa-0000-4000-8000-000000000001";

// Defaults describe an unpinned archive without a base. Passing a base id is what makes the card
// read as incremental, and 1024 bytes with 3 files is what the tests expect to see as "1.0 KiB ·
// file count 3".
moor::Snapshot archive(std::string id, bool pinned = false, std::optional<std::string> base = std::nullopt) {
  moor::Snapshot s;
  s.id = std::move(id);
  s.profile_id = kShop;
  s.created_at = 1700000000;
  s.bytes = 1024;
  s.file_count = 3;
  // Must use s.id, since the id parameter was moved from above.
  s.path = "/archives/" + s.id + ".tar";
  s.pinned = pinned;
  s.base_id = std::move(base);
  return s;
}

class ProjectViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lets the loop finish its pending work first, so that the values written below are not
    // replaced by it and the overview can be dereferenced.
    m_loop.run_until_idle();
    AppState& s = m_loop.state();
    // A fatal failure here ends SetUp and GoogleTest then skips the test body, so no test reports
    // on controls that were disabled from the start.
    ASSERT_TRUE(may_act(s));
    s.ui_language = moor::kUiEnglish;
    moor::Profile shop;
    shop.id = kShop;
    shop.name = "shop";
    shop.domain = "shop.example";
    shop.source.kind = moor::SourceKind::Http;
    s.overview->projects = {moor::desktop::OverviewProject{shop, true}};
    // The overview holds only a1, unpinned, while the page below holds a pinned a1 and also a2.
    // The difference lets a test tell which of the two a view reads.
    s.overview->archives = {archive("a1")};
    s.screen = Screen::project(kShop);
    s.project_page.archive_page = ArchivePage{{archive("a1", true), archive("a2", false, "a1")}, std::nullopt};
  }
  AppState& state() { return m_loop.state(); }
  // Builds a new tree on each call; call it again after changing the state.
  Element page() { return view_project_page(state(), kShop); }

  // Member order matters: the loop's data path is made from the directory, and reverse destruction
  // ends the loop before the directory object goes.
  moor::testing::TempDir m_dir;
  testing::AppLoop m_loop{m_dir / "data"};
  // Sets the language used for looking up and formatting texts, which is separate from the
  // ui_language field assigned in SetUp.
  moor::UiLanguageScope m_english{moor::kUiEnglish};
};

TEST_F(ProjectViewsTest, ListIsATableWhenWideAndCardsWhenNarrow) {
  Element wide = view_project_list(state(), false);
  ASSERT_TRUE(wide.find("project-table"));
  EXPECT_TRUE(wide.find_content("PROJECT"));
  EXPECT_TRUE(wide.find_content("HTTP / HTTPS"));
  EXPECT_TRUE(wide.find_content("shop.example"));
  EXPECT_TRUE(wide.find_content("1.0 KiB · file count 3"));
  ASSERT_TRUE(wide.find("project-link-" + kShop)->on_press);
  EXPECT_TRUE(view_project_list(state(), true).find("project-cards"));

  // The page still holds two archives here, so only a list that reads the overview can report no
  // backups.
  state().overview->archives.clear();
  EXPECT_TRUE(view_project_list(state(), false).find_content("No backups yet"))
      << "the list reads the overview's latest archive, not the page";
  state().overview->projects.clear();
  EXPECT_TRUE(view_project_list(state(), false).find_content("No projects yet"));
}

TEST_F(ProjectViewsTest, ArchiveCardsMarkPinsAndIncrementalsAndPageOnlyWhenThereIsMore) {
  Element p = page();
  const Element* first = p.find("archive-a1");
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->find_content("Pinned"));
  EXPECT_TRUE(first->find_content("Unpin"));
  EXPECT_FALSE(first->find_content("1.0 KiB · file count 3 · Incremental"));
  EXPECT_TRUE(p.find("archive-a2")->find_content("1.0 KiB · file count 3 · Incremental"));
  EXPECT_FALSE(p.find("paging")) << "a first page without an earlier one has no paging";

  // Having a cursor for the shown page stands for being past the first page, and next_cursor for
  // older archives still to come; with both set, both paging buttons must appear.
  state().project_page.archive_cursor = ArchiveCursor{5, "x"};
  state().project_page.archive_page->next_cursor = ArchiveCursor{1, "y"};
  // Replaces the tree that the pointer named first points into, so that pointer must not be used
  // from here on.
  p = page();
  ASSERT_TRUE(p.find("latest-backups"));
  const Element* earlier = p.find("earlier-backups");
  ASSERT_TRUE(earlier && earlier->on_press);
  EXPECT_EQ(message_if<msg::LoadArchivePage>(*earlier->on_press)->cursor,
            state().project_page.archive_page->next_cursor);

  state().project_page.archive_page->page_archives.clear();
  EXPECT_TRUE(page().find_content("This is where the project's backups will appear."));
}

TEST_F(ProjectViewsTest, ABackupJobDisablesArchiveChangesButNotCopyOrShow) {
  // A job with a token and a null second member is enough for this test, as the buttons depend on
  // a job being present.
  state().running_job = RunningJob{moor::CancelToken::create(), nullptr};
  Element p = page();
  for (const char* id : {"pin-a2", "verify-a2", "restore-a2", "delete-a2"}) EXPECT_FALSE(p.find(id)->on_press) << id;
  for (const char* id : {"copy-a2", "show-a2"}) EXPECT_TRUE(p.find(id)->on_press) << id;
  // Removes the job before setting the label, so the results below come from the label alone. It
  // blocks more than a job does: showing the file and switching tabs are disabled too.
  state().running_job.reset();
  state().operation_label = "Busy";
  p = page();
  EXPECT_TRUE(p.find("copy-a2")->on_press) << "copying a path is always possible";
  EXPECT_FALSE(p.find("show-a2")->on_press);
  EXPECT_FALSE(p.find("tab-1")->on_press);
}

TEST_F(ProjectViewsTest, TabsShowTheirFormsAndTheSavedNextRun) {
  state().project_page.tab = ProjectTab::BackupManagement;
  state().project_page.policy_form = RetentionForm{"5", true};
  Element p = page();
  EXPECT_EQ(p.find("tab-3")->look, Look::ActionPrimary);
  EXPECT_EQ(p.find("keep-latest")->content, "5");
  EXPECT_TRUE(p.find("incremental")->checked);
  EXPECT_FALSE(p.find("backups"));

  state().project_page.policy_form.reset();
  state().project_page.tab = ProjectTab::Schedule;
  // The form is disabled while the overview receives a saved schedule, which proves that the
  // next-run line does not depend on the checkbox.
  state().project_page.schedule_form = ScheduleForm{false, "1", "03:00"};
  moor::desktop::BackupSchedule saved;
  saved.every_days = 2;
  saved.run_at = *moor::desktop::TimeOfDay::from_hms(3, 0, 0);
  saved.next_date = *moor::desktop::LocalDate::from_ymd(2026, 12, 20);
  state().overview->schedules[kShop] = saved;
  p = page();
  EXPECT_FALSE(p.find("schedule-days")) << "the fields wait for the checkbox";
  EXPECT_EQ(p.find("next-run")->content, "Next scheduled backup · 2026-12-20 03:00")
      << "the saved schedule shows while the form is cleared";
  // Overrides the fixture's English until the test ends. The page is built anew after it because
  // dates and labels become plain strings during the build.
  moor::UiLanguageScope ru(moor::kUiRussian);
  EXPECT_EQ(page().find("next-run")->content, "Следующая копия по расписанию · 20.12.2026, 03:00");
}

TEST_F(ProjectViewsTest, MissingProjectOrArchiveShowsTheUnavailablePanel) {
  EXPECT_TRUE(view_project_page(state(), "gone").find_content("Project unavailable"));
  EXPECT_TRUE(view_workspace(state()).find_content("Export project…"));
  state().project_page.delete_confirmation = DeleteTarget{DeleteTarget::Kind::Archive, "nowhere"};
  EXPECT_TRUE(view_delete_confirmation(state()).find_content("Archive unavailable"));
  // The archive a2 is on the page but not among the overview's archives, so the dialog has to find
  // it through the page.
  state().project_page.delete_confirmation = DeleteTarget{DeleteTarget::Kind::Archive, "a2"};
  EXPECT_FALSE(view_workspace(state()).find_content("Export project…")) << "no header actions over a confirmation";
  EXPECT_TRUE(view_workspace(state()).find("delete-confirm"));
  Element dialog = view_delete_confirmation(state());
  EXPECT_TRUE(dialog.find_content("/archives/a2.tar"));
  EXPECT_TRUE(dialog.find("delete-cancel")->on_press);
  EXPECT_TRUE(dialog.find("delete-confirm")->on_press);
}

TEST_F(ProjectViewsTest, ArchiveDialogAsksForTwelveCharactersOnlyWhenEncrypted) {
  state().project_page.archive_dialog = ArchiveDialog{"/archives/a2.tar", {}, "/restore", false};
  Element d = view_archive_dialog(state());
  EXPECT_FALSE(d.find("archive-password"));
  EXPECT_TRUE(d.find("archive-run")->on_press);
  EXPECT_TRUE(d.find_content("Restore archive"));

  state().project_page.archive_dialog->password_required = true;
  // Eleven characters, one short of the twelve needed.
  state().project_page.archive_dialog->password.assign("elevenchars");
  EXPECT_FALSE(view_archive_dialog(state()).find("archive-run")->on_press);
  state().project_page.archive_dialog->password.assign("пароль-длинный");  // 14 letters, 27 bytes
  EXPECT_TRUE(view_archive_dialog(state()).find("archive-run")->on_press);
  // With 21 bytes this would pass a limit counted in bytes, so the case holds only if characters
  // are counted.
  state().project_page.archive_dialog->password.assign("пароль-длин");  // 11 letters, 21 bytes
  EXPECT_FALSE(view_archive_dialog(state()).find("archive-run")->on_press);
}

}  // namespace
}  // namespace quillmoor

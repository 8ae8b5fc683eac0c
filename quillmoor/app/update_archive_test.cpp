/*
 * Drives the archive actions by sending messages through the application's loop and checking the
 * state, the notices and the files on disk. The fixture seeds a catalog in a temporary folder and
 * starts the loop on it. Tests use send when they care about the settled result, and dispatch
 * alone when they must look at the pending commands before those run. A placeholder running_job
 * stands in for a backup where a test needs one.
 */
#include "quillmoor/app/update_archive.h"

#include <gtest/gtest.h>

#include <fstream>

#include "moor-core/testing/temp_dir.h"
#include "quillmoor/app/app_loop_fixture.h"
#include "quillmoor/app/archive_catalog_seed.h"

// The archive actions driven through the update loop against a real catalog
// whose archives the snapshot writer made.
namespace quillmoor {
namespace {

namespace fs = std::filesystem;

const std::string& kShop = testing::kShopId;
const std::string& kBlog = testing::kBlogId;

class ArchiveActionsTest : public ::testing::Test {
 protected:
  // 52 archives of the shop: a full one, one incremental on it, and 50 more;
  // one archive of the blog.
  void SetUp() override {
    testing::ArchiveCatalogSeed seed(data(), m_dir / "site");
    m_made = seed.add_shop_and_blog(1000);
    // The tests on chains need a base with an archive that depends on it, so setup stops if the
    // writer made a full archive instead.
    ASSERT_TRUE(m_made.incremental.base_id.has_value()) << "the writer chose a full archive";
    // The seed lets go of the catalog before the loop opens the same data folder.
    seed.close();
    m_loop = std::make_unique<testing::AppLoop>(data());
    // Lets the startup work finish before the state is changed and checked below.
    settle();
    // The tests compare notices with their English wording.
    m_loop->state().ui_language = moor::kUiEnglish;
    ASSERT_TRUE(may_act(state()));
  }

  fs::path data() const { return m_dir / "data"; }
  AppState& state() { return m_loop->state(); }

  // Handles the message, then runs its operations and their follow-ups
  // until none is outstanding.
  void send(Message m) {
    m_loop->dispatch(std::move(m));
    settle();
  }
  // Counts operations started and not yet answered. One operation raises the count to 1 and its
  // message lowers it to 0; if handling that message queues a follow-up, the next pass raises it
  // again. The loop ends on a pass that finds none left.
  void settle() {
    int outstanding = 0;
    for (int i = 0; i < 50; ++i) {
      // Counted before start_pending, which takes the commands away. Others, such as a scroll,
      // bring no message to wait for and are left out.
      for (const Command& c : m_loop->pending.commands)
        outstanding += std::holds_alternative<command::RunOperation>(c);
      m_loop->start_pending();
      if (outstanding == 0) return;
      Message m = m_loop->next_message();
      --outstanding;
      m_loop->dispatch(std::move(m));
    }
    // Reached after 50 passes, so operations that keep starting new ones fail the test instead of
    // looping forever.
    ADD_FAILURE() << "the loop did not settle";
  }
  // Navigating changes the screen, so update_follow_up loads the first page, and send waits until
  // it is there.
  void open_shop() {
    send(msg::Navigate{Screen::project(kShop)});
    ASSERT_TRUE(state().project_page.archive_page.has_value());
  }
  std::string notice() const { return m_loop->state().notice.value_or(""); }

  // Declared before the loop and so destroyed after it: the folder outlives everything that has
  // files open in it.
  moor::testing::TempDir m_dir;
  std::unique_ptr<testing::AppLoop> m_loop;
  testing::ShopArchives m_made;
};

TEST_F(ArchiveActionsTest, PagesThroughTheArchivesNewestFirst) {
  open_shop();
  // A copy, because the next load replaces the page in the state.
  const ArchivePage first = *state().project_page.archive_page;
  ASSERT_EQ(first.page_archives.size(), 50U);
  EXPECT_EQ(first.page_archives.front().id, m_made.later.back().id);
  ASSERT_TRUE(first.next_cursor.has_value());

  send(msg::LoadArchivePage{first.next_cursor});
  ASSERT_TRUE(state().project_page.archive_page.has_value());
  // 52 archives at 50 to a page leave 2: the incremental one and, as the oldest, its base.
  ASSERT_EQ(state().project_page.archive_page->page_archives.size(), 2U);
  EXPECT_EQ(state().project_page.archive_page->page_archives.back().id, m_made.base.id);
  EXPECT_FALSE(state().project_page.archive_page->next_cursor);
  EXPECT_TRUE(state().project_page.archive_cursor.has_value());

  send(msg::LoadArchivePage{});
  EXPECT_EQ(state().project_page.archive_page->page_archives.front().id, m_made.later.back().id);
  EXPECT_FALSE(state().project_page.archive_cursor.has_value());
}

TEST_F(ArchiveActionsTest, APageRequestedBeforeAScreenChangeIsDropped) {
  send(msg::Navigate{Screen::project(kShop)});
  // Dispatched without settling, so the load has its request id but has not started.
  m_loop->dispatch(msg::LoadArchivePage{state().project_page.archive_page->next_cursor});
  // Holds the load back while the screen changes. Once put back, it runs and answers with an id
  // that is no longer pending.
  Task stale = std::move(m_loop->pending);
  send(msg::Navigate{Screen::project(kBlog)});
  ASSERT_EQ(state().project_page.archive_page->page_archives.size(), 1U);
  m_loop->pending = std::move(stale);
  settle();
  // The shop's second page must not have replaced the blog's single archive.
  EXPECT_EQ(state().project_page.archive_page->page_archives.front().profile_id, kBlog);
}

TEST_F(ArchiveActionsTest, PinsAndUnpinsAndRereadsThePage) {
  open_shop();
  // One send covers both the pin and the page load that follows it, so the mark can be read
  // straight away.
  send(msg::SetPinned{m_made.later.back().id, true});
  EXPECT_TRUE(state().project_page.archive_page->page_archives.front().pinned);
  send(msg::SetPinned{m_made.later.back().id, false});
  EXPECT_FALSE(state().project_page.archive_page->page_archives.front().pinned);
}

TEST_F(ArchiveActionsTest, DeletesAConfirmedArchiveAndRefusesTheBaseOfAChain) {
  open_shop();
  send(msg::RequestDelete{DeleteTarget{DeleteTarget::Kind::Archive, m_made.later.back().id}});
  ASSERT_TRUE(state().project_page.delete_confirmation.has_value());
  send(msg::ConfirmDelete{});
  EXPECT_EQ(notice(), "Archive deleted");
  EXPECT_FALSE(fs::exists(m_made.later.back().path));
  // The seed made 53 archives, 52 of the shop and 1 of the blog; one is gone.
  EXPECT_EQ(state().overview->archive_count, 52U);
  ASSERT_FALSE(state().project_page.archive_page->page_archives.empty());
  EXPECT_NE(state().project_page.archive_page->page_archives.front().id, m_made.later.back().id)
      << "the page was read again";

  // 51 archives of the shop remain, so the second page holds just the base.
  send(msg::LoadArchivePage{state().project_page.archive_page->next_cursor});
  ASSERT_EQ(state().project_page.archive_page->page_archives.back().id, m_made.base.id);
  send(msg::RequestDelete{DeleteTarget{DeleteTarget::Kind::Archive, m_made.base.id}});
  // The request itself is accepted, since the base is shown and belongs to the shop. The refusal
  // comes from the delete operation and arrives as an error notice.
  send(msg::ConfirmDelete{});
  EXPECT_TRUE(state().notice_is_error);
  EXPECT_EQ(notice(), "Another backup depends on this archive.");
  EXPECT_TRUE(fs::exists(m_made.base.path));
  EXPECT_EQ(state().overview->archive_count, 52U);
}

TEST_F(ArchiveActionsTest, DeleteRequestsOfAnotherProjectOrBeforeRecoveryAreDropped) {
  open_shop();
  send(msg::RequestDelete{DeleteTarget{DeleteTarget::Kind::Project, kBlog}});
  EXPECT_FALSE(state().project_page.delete_confirmation) << "only the shown project";
  // The guards look at whether a job is present, so a token and a null pointer are enough to stand
  // for one.
  state().running_job = RunningJob{moor::CancelToken::create(), nullptr};
  send(msg::RequestDelete{DeleteTarget{DeleteTarget::Kind::Archive, m_made.later.back().id}});
  EXPECT_FALSE(state().project_page.delete_confirmation) << "not while a backup job runs";
  state().running_job.reset();
  // The same kind of target as the first request, now for the open project and with no job: this
  // shows that the earlier refusals came from those two conditions.
  send(msg::RequestDelete{DeleteTarget{DeleteTarget::Kind::Project, kShop}});
  ASSERT_TRUE(state().project_page.delete_confirmation);
  send(msg::CancelDelete{});
  EXPECT_FALSE(state().project_page.delete_confirmation);
}

TEST_F(ArchiveActionsTest, KeepLatestTextsAreCheckedBeforeAnythingStarts) {
  open_shop();
  send(msg::SelectProjectTab{ProjectTab::BackupManagement});
  ASSERT_TRUE(state().project_page.policy_form.has_value());
  EXPECT_EQ(state().project_page.policy_form->keep_latest, "");
  struct Case {
    const char* text;
    std::optional<std::uint32_t> saved;  // nothing: refused
    bool refused;
  };
  // Surrounding spaces and a leading plus are accepted, and blank text saves no count. The refused
  // texts cover zero, one above the limit, a sign alone, a negative number, an exponent and a
  // number too large for 32 bits.
  const Case cases[] = {{" 42 ", 42, false},       {"+7", 7, false},
                        {"", std::nullopt, false}, {"   ", std::nullopt, false},
                        {"0", {}, true},           {"10000", {}, true},
                        {"+", {}, true},           {"-3", {}, true},
                        {"1e3", {}, true},         {"99999999999", {}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Cleared so that a notice left by the case before cannot satisfy this one.
    state().notice.reset();
    send(msg::KeepLatestChanged{c.text});
    // Not settled yet: a refused text must leave no operation pending, which could not be seen
    // once the loop had run.
    m_loop->dispatch(msg::SavePolicy{});
    if (c.refused) {
      EXPECT_FALSE(m_loop->pending.has<command::RunOperation>());
      EXPECT_EQ(notice(), "Enter a backup count from 1 to 9999 or leave this field empty.");
      EXPECT_TRUE(state().notice_is_error);
      EXPECT_EQ(state().project_page.policy_form->keep_latest, c.text) << "the form keeps the typed text";
      continue;
    }
    settle();
    EXPECT_EQ(notice(), "Storage settings saved");
    EXPECT_EQ(state().overview->policies.at(kShop).keep_latest, c.saved);
  }
}

TEST_F(ArchiveActionsTest, SavesAndRemovesASchedule) {
  open_shop();
  send(msg::SelectProjectTab{ProjectTab::Schedule});
  ASSERT_TRUE(state().project_page.schedule_form.has_value());
  EXPECT_FALSE(state().project_page.schedule_form->enabled);
  send(msg::ScheduleEnabledToggled{true});
  // The refused interval leaves the form open, so the next edits continue from it.
  send(msg::ScheduleIntervalChanged{"0"});
  send(msg::SaveSchedule{});
  EXPECT_EQ(notice(), "Enter a whole number of days from 1 to 65535");
  send(msg::ScheduleIntervalChanged{"+7"});
  send(msg::ScheduleTimeChanged{"04:30 "});
  send(msg::SaveSchedule{});
  EXPECT_EQ(notice(), "Schedule saved");
  ASSERT_TRUE(state().overview->schedules.contains(kShop));
  EXPECT_EQ(state().overview->schedules.at(kShop).every_days, 7);
  // The interval and time stay filled in; switching the schedule off is enough for the save to
  // remove it.
  send(msg::ScheduleEnabledToggled{false});
  send(msg::SaveSchedule{});
  EXPECT_FALSE(state().overview->schedules.contains(kShop));
}

TEST_F(ArchiveActionsTest, VerifiesAnArchiveThatNeedsNoPasswordWithoutTheDialog) {
  open_shop();
  // This single send runs through the header read, the verification it starts and the report. The
  // incremental archive is used, so its base must be readable too.
  send(msg::OpenArchiveDialog{m_made.incremental.path, false});
  EXPECT_FALSE(state().project_page.archive_dialog);
  ASSERT_TRUE(state().project_page.archive_report.has_value()) << notice();
  EXPECT_FALSE(state().project_page.archive_report->restored);
  EXPECT_EQ(state().project_page.archive_report->manifest.id, m_made.incremental.id);
  EXPECT_EQ(state().overview->jobs.front().kind, moor::JobKind::Verify);
  send(msg::CloseArchiveReport{});
  EXPECT_FALSE(state().project_page.archive_report);
}

TEST_F(ArchiveActionsTest, RestoresIntoTheChosenFolderThroughTheDialog) {
  open_shop();
  // Dispatched alone, so the native dialog command can be seen before the loop handles it.
  m_loop->dispatch(msg::OpenArchiveDialog{m_made.later.back().path, true});
  ASSERT_TRUE(m_loop->pending.has<command::OpenNativeDialog>()) << "the parent folder is chosen first";
  EXPECT_TRUE(state().file_dialog_open);
  fs::create_directories(m_dir / "restored");
  // Plays the part of the user's choice: the request carries the archive's path, and the second
  // value is the folder picked.
  send(msg::FileDialogClosed{FileDialogRequest::of(FileDialogKind::RestoreFolderChoice, m_made.later.back().path),
                             (m_dir / "restored").string()});
  ASSERT_TRUE(state().project_page.archive_dialog.has_value()) << notice();
  // No password is needed, yet the dialog stays open: a restore waits for RunArchiveJob.
  EXPECT_FALSE(state().project_page.archive_dialog->password_required);
  send(msg::RunArchiveJob{});
  ASSERT_TRUE(state().project_page.archive_report.has_value()) << notice();
  ASSERT_TRUE(state().project_page.archive_report->restored.has_value());
  const fs::path restored = *state().project_page.archive_report->restored;
  // The expected path is resolved as well, since the temporary folder may lie behind a symbolic
  // link.
  EXPECT_EQ(restored.parent_path(), fs::canonical(m_dir / "restored"));
  EXPECT_TRUE(restored.filename().string().starts_with("Дорби-восстановление-"));
  EXPECT_EQ(fs::file_size(restored / "large.bin"), 256U * 1024);
  std::ifstream page(restored / "index.html");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(page), {}), "<h1>shop</h1>");
  EXPECT_FALSE(state().project_page.archive_dialog);
}

TEST_F(ArchiveActionsTest, ArchiveFolderRefusalsChangeNothingAndTheDefaultComesBack) {
  // An ordinary file, to be offered where a folder is required.
  std::ofstream(m_dir / "a-file") << "x";
  send(
      msg::FileDialogClosed{FileDialogRequest::of(FileDialogKind::ArchiveFolderChoice), (m_dir / "a-file").string()});
  EXPECT_EQ(notice(), "Choose an archive folder");
  EXPECT_TRUE(state().overview->archive_folder_is_default);

  // The byte 0xFF cannot occur in UTF-8, so the path is refused for its encoding.
  send(msg::FileDialogClosed{FileDialogRequest::of(FileDialogKind::ArchiveFolderChoice), std::string("/tmp/\xff")});
  EXPECT_EQ(notice(), "The path must use UTF-8 encoding");

  fs::create_directories(m_dir / "elsewhere");
  send(msg::FileDialogClosed{FileDialogRequest::of(FileDialogKind::ArchiveFolderChoice),
                             (m_dir / "elsewhere").string()});
  EXPECT_EQ(notice(), "Archive folder saved");
  EXPECT_FALSE(state().overview->archive_folder_is_default);
  send(msg::UseDefaultArchiveFolder{});
  EXPECT_TRUE(state().overview->archive_folder_is_default);
}

TEST_F(ArchiveActionsTest, ArchiveChangesWaitForTheBackupJobButTheScheduleDoesNot) {
  open_shop();
  state().running_job = RunningJob{moor::CancelToken::create(), nullptr};
  // Each of these must stop before it queues a command, sets an operation label or marks a file
  // dialog as open.
  const Message refused[] = {msg::SetPinned{m_made.later.back().id, true},
                             msg::OpenArchiveDialog{m_made.later.back().path, false}, msg::UseDefaultArchiveFolder{},
                             msg::OpenFileDialog{FileDialogRequest::archive_file(/*restore=*/false)}};
  for (const Message& m : refused) {
    m_loop->dispatch(m);
    EXPECT_TRUE(m_loop->pending.empty());
    EXPECT_FALSE(state().operation_label);
    EXPECT_FALSE(state().file_dialog_open);
  }
  send(msg::SelectProjectTab{ProjectTab::Schedule});
  // The job is still marked as running here, and the save is queued all the same.
  m_loop->dispatch(msg::SaveSchedule{});
  EXPECT_TRUE(m_loop->pending.has<command::RunOperation>());
  settle();
  EXPECT_EQ(notice(), "Schedule saved");
  state().running_job.reset();
}

}  // namespace
}  // namespace quillmoor

// The screens that an action opens start at their top: a user who scrolled
// down a long project page or task list and pressed a button there sees the
// dialog, report, log or screen that the button opened from its start, not
// the middle of it.

#include <QScrollBar>

#include <gtest/gtest.h>

#include "moor-core/testing/fault_proxy.h"
#include "moor-core/testing/sshd_peer.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-desktop/job_log/job_log.h"
#include "quillmoor/app/archive_catalog_seed.h"
#include "quillmoor/journey/journey.h"

namespace quillmoor::journey {
namespace {

namespace fs = std::filesystem;

const std::string& kShop = testing::kShopId;

class ScrollToStartJourney : public moor::testing::SshdSuite<::testing::TestWithParam<moor::UiLanguage>> {
 protected:
  void SetUp() override {
    SshdSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The shop's files on a real SFTP server, reached through a relay the
    // test holds, so that a backup of it runs for as long as the test looks.
    m_relay = std::make_unique<moor::testing::FaultProxy>(sshd().port());
    moor::testing::write_file(sshd().data_dir() / "shop" / "index.html", "<h1>shop</h1>");
    moor::SourceConfig server = moor::testing::sftp_source_of(sshd(), (sshd().data_dir() / "shop").string());
    server.port = m_relay->port();
    testing::ArchiveCatalogSeed seed(data(), m_dir / "site");
    m_archives = seed.add_shop_and_blog(1700000000, server);
    m_jobs = seed.add_failed_backups(kShop, 12, "Connection refused");
    seed.close();
    write_long_log(m_jobs.front());
    store_language(data(), GetParam());
    m_language.emplace(GetParam());
  }

  fs::path data() const { return m_dir / "data"; }

  // A log taller than the window, as a long job leaves it: opened from the
  // end of the task list, it must still show its start.
  void write_long_log(const std::string& job_id) {
    auto log = MUST(moor::desktop::JobLog::open(moor::desktop::job_logs_folder(data()), job_id));
    for (int i = 0; i < 150; ++i)
      moor::desktop::append_job_event(*log, moor::EventStatus::Progress, "Step " + std::to_string(i));
  }

  // Scrolls to the end, presses the button found there (or beside the
  // workspace) and waits for what
  // it opens; then the workspace must be at its start with `shown` in view.
  void press_at_end(Journey& journey, const std::string& button, const std::function<bool()>& opened,
                    std::string_view what, const std::string& shown) {
    SCOPED_TRACE(button);
    ASSERT_TRUE(journey.scroll_workspace_to_end());
    if (journey.workspace()->isAncestorOf(journey.find(button))) {
      ASSERT_TRUE(journey.in_view(button)) << "the button is at the end";
    }
    ASSERT_TRUE(journey.click(button));
    ASSERT_TRUE(journey.wait_until(opened, what));
    EXPECT_EQ(journey.workspace()->verticalScrollBar()->value(), 0);
    ASSERT_TRUE(journey.wait_for(shown));
    EXPECT_TRUE(journey.in_view(shown)) << shown;
  }

  std::unique_ptr<moor::testing::FaultProxy> m_relay;
  moor::testing::TempDir m_dir{"quillmoor-journey-"};
  testing::ShopArchives m_archives;
  std::vector<std::string> m_jobs;
  std::optional<moor::UiLanguageScope> m_language;
};

TEST_P(ScrollToStartJourney, ActionsOpenTheirScreenAtItsStart) {
  Journey journey("scroll-to-start", data());
  ASSERT_TRUE(journey.activate());
  ASSERT_TRUE(journey.wait_until_idle());
  const AppState& state = journey.state();

  // The project page: its next page of archives, and a verification report.
  ASSERT_TRUE(journey.click("project-link-" + kShop));
  ASSERT_TRUE(journey.wait_for("earlier-backups"));
  const std::string last = state.project_page.archive_page->page_archives.back().id;
  press_at_end(
      journey, "verify-" + last, [&] { return state.project_page.archive_report.has_value(); },
      "the verification report", "archive-report");
  EXPECT_TRUE(journey.in_view("report-close"));
  journey.screenshot("report");
  ASSERT_TRUE(journey.click("report-close"));
  press_at_end(
      journey, "earlier-backups",
      [&] {
        return state.project_page.archive_cursor && !state.project_page.page_load_pending &&
               state.project_page.archive_page;
      },
      "the earlier page", "latest-backups");
  ASSERT_TRUE(journey.click("latest-backups"));
  ASSERT_TRUE(journey.wait_until(
      [&] {
        return !state.project_page.archive_cursor && !state.project_page.page_load_pending &&
               state.project_page.archive_page;
      },
      "the newest page"));

  // The task list: a job's log, then its retry's confirmation and the new
  // job, which the list shows first.
  press_at_end(
      journey, "nav-tasks", [&] { return state.screen.kind == ScreenKind::Tasks; }, "the task list",
      "job-" + m_jobs.back());
  press_at_end(
      journey, "job-log-" + m_jobs.front(), [&] { return state.job_log.has_value(); }, "the job log", "job-log");
  EXPECT_TRUE(journey.in_view("close-job-log"));
  ASSERT_TRUE(journey.workspace()->verticalScrollBar()->maximum() > 0) << "the log is taller than the window";
  journey.screenshot("log");
  ASSERT_TRUE(journey.click("close-job-log"));
  ASSERT_TRUE(journey.wait_until_idle());
  press_at_end(
      journey, "retry-job-" + m_jobs.front(), [&] { return state.backup_request.has_value(); },
      "the backup confirmation", "confirm-backup");
  m_relay->hold(true);
  ASSERT_TRUE(journey.click("confirm-backup"));
  ASSERT_TRUE(journey.wait_until([&] { return running_job_view(state.running_job).has_value(); },
                                 "the backup to be prepared"));
  EXPECT_EQ(journey.workspace()->verticalScrollBar()->value(), 0);
  EXPECT_TRUE(journey.in_view("running-job"));
  EXPECT_TRUE(journey.in_view("stop-backup"));
  journey.screenshot("running");
  m_relay->hold(false);
  ASSERT_TRUE(journey.wait_until([&] { return !state.running_job; }, "the backup to end"));
  ASSERT_TRUE(journey.wait_until_idle());
  ASSERT_FALSE(state.overview->jobs.empty());
  const std::string newest = state.overview->jobs.front().id;
  EXPECT_EQ(state.overview->jobs.front().status, moor::JobStatus::Completed);
  EXPECT_EQ(journey.workspace()->verticalScrollBar()->value(), 0);
  EXPECT_TRUE(journey.in_view("job-" + newest));
  journey.screenshot("new-job");

  // The project's deletion, asked for at the end of its options.
  ASSERT_TRUE(journey.click("nav-projects"));
  ASSERT_TRUE(journey.click("project-link-" + kShop));
  ASSERT_TRUE(journey.click("tab-1"));
  press_at_end(
      journey, "delete-project", [&] { return state.project_page.delete_confirmation.has_value(); },
      "the delete confirmation", "delete-confirm");
  journey.screenshot("delete");
  ASSERT_TRUE(journey.click("delete-confirm"));
  ASSERT_TRUE(journey.wait_until([&] { return state.screen.kind == ScreenKind::Projects; }, "the project list"));
  ASSERT_TRUE(journey.wait_until_idle());
  EXPECT_EQ(journey.workspace()->verticalScrollBar()->value(), 0);
  EXPECT_TRUE(journey.in_view("notice"));
}

INSTANTIATE_TEST_SUITE_P(Languages, ScrollToStartJourney, ::testing::ValuesIn(kBothLanguages), language_case_name);

}  // namespace
}  // namespace quillmoor::journey

/*
 * Drives the window messages through a real application loop with a fake icon and checks the
 * commands left pending and the resulting state. Each test starts from an idle loop, so what is
 * pending afterwards comes from its own messages. Jobs are put into the state by hand and their
 * end is sent as a message, so no backup runs. A last test covers opening the website.
 */
#include <gtest/gtest.h>

#include "moor-core/testing/temp_dir.h"
#include "quillmoor/app/app_loop_fixture.h"

namespace quillmoor {
namespace {

using testing::AppLoop;

class FakeTray final : public TrayIcon {
 public:
  // Takes a pointer, not a value, so a test can change the outcome of readd after the icon has
  // been created.
  explicit FakeTray(bool* readd_ok) : m_readd_ok(readd_ok) {}
  void set_language(moor::UiLanguage language) override { last_language = language; }
  bool readd() override { return *m_readd_ok; }
  moor::UiLanguage last_language = moor::kUiRussian;

 private:
  bool* m_readd_ok;
};

class WindowTest : public ::testing::Test {
 protected:
  WindowTest()
      : loop(dir / "data", {}, [this](moor::UiLanguage language) -> std::unique_ptr<TrayIcon> {
          // Read when the loop asks for an icon, not when the fixture is built, so a test can
          // still switch the icon off before it opens the window.
          if (!tray_available) return nullptr;
          auto tray = std::make_unique<FakeTray>(&readd_ok);
          tray->set_language(language);
          return tray;
        }) {
    // Finishes the start-up work, so its operations do not mix with those a test looks for.
    loop.run_until_idle();
  }

  void open_window() { loop.dispatch(msg::WindowOpened{7}); }
  // Has a token that can be cancelled but no status. A test that needs a status adds one.
  RunningJob fake_job() { return RunningJob{moor::CancelToken::create(), nullptr}; }

  moor::testing::TempDir dir;
  bool tray_available = true;
  bool readd_ok = true;
  // Must stay the last member: it uses dir, and its icon callback reads the two flags, so they
  // have to be built before it and destroyed after it.
  AppLoop loop;
};

TEST_F(WindowTest, CloseHidesToTheTrayOnlyForOurWindowAndWhenAnIconExists) {
  open_window();
  ASSERT_TRUE(loop.state().tray);
  // The open window has id 7, so a close request for id 8 must do nothing.
  loop.dispatch(msg::WindowCloseRequested{8});
  EXPECT_TRUE(loop.pending.empty());
  loop.dispatch(msg::WindowCloseRequested{7});
  EXPECT_TRUE(loop.pending.has<command::HideWindow>());
  EXPECT_TRUE(loop.state().hidden_to_tray);
  loop.dispatch(msg::ShowWindow{});
  EXPECT_TRUE(loop.pending.has<command::ShowWindow>());
  EXPECT_FALSE(loop.state().hidden_to_tray);
}

TEST_F(WindowTest, CloseWithoutAnIconQuitsWhenNothingRuns) {
  // Has to come before the window opens, because that is when the icon is created.
  tray_available = false;
  open_window();
  loop.dispatch(msg::WindowCloseRequested{7});
  EXPECT_TRUE(loop.pending.has<command::Exit>());
}

TEST_F(WindowTest, QuitWhileAnOperationRunsShowsTheWindowAndAsksToWait) {
  open_window();
  loop.dispatch(msg::WindowCloseRequested{7});
  loop.dispatch(msg::SetLanguage{moor::kUiEnglish});  // a labelled operation now runs
  // Takes the language operation out of the queue without running it, so the program counts as
  // busy and pending then holds just what the quit request adds.
  Task operation = std::move(loop.pending);
  loop.dispatch(msg::QuitRequested{});
  EXPECT_TRUE(loop.pending.has<command::ShowWindow>());
  EXPECT_FALSE(loop.pending.has<command::Exit>());
  // Still in Russian, because the operation that changes the language has not run yet.
  EXPECT_EQ(loop.state().notice, "Дождитесь завершения текущей операции");
  EXPECT_FALSE(loop.state().notice_is_error);
  // Put back and finished, so the loop does not end with work left over.
  loop.pending = std::move(operation);
  loop.run_until_idle();
}

TEST_F(WindowTest, QuitDuringABackupAsksThenEndsAfterTheJobWithoutRefreshing) {
  open_window();
  loop.state().running_job = fake_job();
  // A handle of its own, so the cancel request can be checked without going through the job in the
  // state.
  moor::CancelTokenPtr token = loop.state().running_job->token;
  loop.dispatch(msg::QuitRequested{});
  EXPECT_TRUE(loop.state().quit_dialog_shown);
  EXPECT_TRUE(loop.pending.has<command::ScrollToTop>());
  loop.dispatch(msg::CancelQuit{});
  EXPECT_FALSE(loop.state().quit_dialog_shown);

  loop.dispatch(msg::QuitRequested{});
  loop.dispatch(msg::ConfirmQuit{});
  EXPECT_TRUE(loop.state().quit_after_job);
  EXPECT_TRUE(token->is_cancelled());
  // Confirming alone does not exit; the job has to report its end first.
  EXPECT_FALSE(loop.pending.has<command::Exit>());

  loop.dispatch(msg::QuitRequested{});  // the end is pending: nothing more
  EXPECT_FALSE(loop.state().quit_dialog_shown);

  // Sent by hand in place of a worker. With the quit confirmed, the end of the job leads to Exit.
  loop.dispatch(msg::BackupFinished{});
  EXPECT_TRUE(loop.pending.has<command::Exit>());
  EXPECT_FALSE(loop.pending.has<command::RunOperation>()) << "the owed refresh does not start";
}

TEST_F(WindowTest, TaskbarRestartDropsAnIconThatCannotBeAddedAndShowsTheWindow) {
  open_window();
  loop.dispatch(msg::TaskbarCreated{});
  EXPECT_TRUE(loop.state().tray);
  // The first re-add succeeded and kept the icon; from here on it fails.
  readd_ok = false;
  loop.dispatch(msg::TaskbarCreated{});
  EXPECT_FALSE(loop.state().tray);
  EXPECT_TRUE(loop.pending.has<command::ShowWindow>());
}

TEST_F(WindowTest, BackupEndNoticeFollowsTheResult) {
  struct Case {
    const char* name;
    std::optional<std::string> warning;
    std::optional<std::uint64_t> files;
    std::string notice;
    bool error;
  };
  // No file count means the job ended without an archive, which reads as stopped and is no error.
  // A warning is appended to the text and marks the notice as an error, although the copy was
  // saved.
  const Case cases[] = {
      {"saved", std::nullopt, 12, "Копия сохранена. Файлов: 12", false},
      {"saved with warning", "Диск почти заполнен", 12, "Копия сохранена. Файлов: 12. Диск почти заполнен", true},
      {"stopped", std::nullopt, std::nullopt, "Копирование остановлено", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunningJob job = fake_job();
    // The warning travels in the job's shared status, not in the finished message, so the job
    // needs a status before it ends.
    job.status = std::make_shared<moor::desktop::Guarded<RunningJobStatus>>();
    (*job.status->lock())->log_warning = c.warning;
    loop.state().running_job = job;
    msg::BackupFinished finished;
    if (c.files) {
      finished.archive = moor::Snapshot{};
      finished.archive->file_count = *c.files;
    }
    loop.dispatch(finished);
    EXPECT_EQ(loop.state().notice, c.notice);
    EXPECT_EQ(loop.state().notice_is_error, c.error);
    EXPECT_FALSE(loop.state().running_job);
    // Runs the refresh that follows a backup, so the next case starts from an idle loop.
    loop.run_until_idle();
  }
}

}  // namespace
}  // namespace quillmoor

namespace quillmoor {
namespace {

TEST(OpenWebsiteTest, OnlyTheSettingsScreenOpensTheWebsite) {
  moor::testing::TempDir dir;
  testing::AppLoop loop(dir / "data");
  loop.run_until_idle();
  loop.dispatch(msg::OpenWebsite{});
  EXPECT_TRUE(loop.pending.empty()) << "not on the settings screen";
  loop.state().screen = Screen{ScreenKind::Settings, {}};
  loop.dispatch(msg::OpenWebsite{});
  ASSERT_EQ(loop.pending.commands.size(), 1U);
  // std::get throws if the command is of another kind, which fails the test.
  const command::OpenInBrowser open = std::get<command::OpenInBrowser>(loop.pending.commands[0]);
  EXPECT_EQ(open.url, "https://quillmoor.example.org");
  EXPECT_EQ(open.failure_text, "Не удалось открыть сайт в браузере") << "chosen in the window's language";
  // Drops the command, so no browser is opened; the failure is then reported by hand.
  loop.pending = {};
  loop.dispatch(msg::WebsiteOpened{open.failure_text});
  EXPECT_TRUE(loop.state().notice_is_error);
}

}  // namespace
}  // namespace quillmoor

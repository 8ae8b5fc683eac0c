/*
 * Checks the start-up sequence message by message, then language changes and the threads that run
 * background operations. AppLoop begins with the catalog opening, and each step delivers one
 * worker answer, so a normal start takes three steps: opened, recovered, refreshed. Between steps
 * the tests read the label, the notice and the permissions to see what the user could do at that
 * moment. The last two tests bypass the loop and start operations directly, because thread names,
 * exceptions and lifetimes are not visible in the state.
 */
#include <future>

#include <gtest/gtest.h>

#include "moor-core/testing/temp_dir.h"
#include "moor-desktop/catalog/ui_language_setting.h"
#include "quillmoor/app/app_loop_fixture.h"
#include "quillmoor/app/subscription.h"

namespace quillmoor {
namespace {

using testing::AppLoop;

// Prepares a folder with a stored language. The catalog is closed on return, so that the loop can
// open it next. A failed assertion here leaves this helper only, not the test that called it.
void store_language(const std::filesystem::path& dir, moor::UiLanguage language) {
  auto opened = open_gui_catalog(dir);
  ASSERT_TRUE(opened) << opened.error().report();
  ASSERT_TRUE(moor::desktop::save_ui_language(*opened->catalog, language));
}

TEST(StartupTest, OpensTheCatalogRunsTheRecoveryAndRefreshes) {
  moor::testing::TempDir dir;
  AppLoop loop(dir / "data");
  // The stored language is inside the catalog, so the label shown while opening is in Russian, the
  // language of a start without a setting.
  EXPECT_EQ(loop.state().operation_label, "Открываем каталог");
  EXPECT_FALSE(may_act(loop.state()));

  Message opened = loop.step();
  ASSERT_TRUE(holds_message<msg::CatalogOpened>(opened));
  EXPECT_TRUE(loop.state().catalog);
  EXPECT_TRUE(loop.state().overview);
  EXPECT_FALSE(loop.state().operation_label);
  // Recovery runs without an operation label. The user may therefore act during it, and only
  // archive changes are held back by startup_check.
  ASSERT_TRUE(loop.state().startup_check);
  EXPECT_EQ(startup_check_label(loop.state()), "Проверка незавершённых заданий");
  EXPECT_TRUE(may_act(loop.state()));
  EXPECT_FALSE(may_change_archives(loop.state())) << "archives wait until the recovery has settled the jobs";
  // The tick redraws the window while the recovery reports its progress. With nothing running, the
  // last check of this test finds no timers.
  ASSERT_EQ(subscription(loop.state()).timers.size(), 1U);
  EXPECT_EQ(subscription(loop.state()).timers[0].kind, TimerKind::Tick);

  Message recovered = loop.step();
  ASSERT_TRUE(holds_message<msg::RecoveryFinished>(recovered));
  EXPECT_FALSE(loop.state().startup_check);
  EXPECT_FALSE(loop.state().notice) << "a recovery that found nothing shows no notice";
  // The refresh has been started by the handler of the recovery answer, so its label is already
  // set when the step returns.
  EXPECT_EQ(loop.state().operation_label, "Обновляем каталог");
  EXPECT_TRUE(loop.state().catalog->recovery_finished());

  Message refreshed = loop.step();
  ASSERT_TRUE(holds_message<msg::OverviewRefreshed>(refreshed));
  EXPECT_TRUE(may_act(loop.state()));
  EXPECT_TRUE(may_change_archives(loop.state()));
  EXPECT_TRUE(subscription(loop.state()).timers.empty());
}

TEST(StartupTest, StoredEnglishTakesOverWhenTheCatalogOpens) {
  moor::testing::TempDir dir;
  store_language(dir / "data", moor::kUiEnglish);
  RelaunchArguments relaunch;
  relaunch.rolled_back = true;
  AppLoop loop(dir / "data", relaunch);
  // English is stored, but nothing has read it yet. It takes effect with the step below, and the
  // rollback notice set in that step is already English.
  EXPECT_EQ(loop.state().operation_label, "Открываем каталог");
  loop.step();
  EXPECT_EQ(loop.state().ui_language, moor::kUiEnglish);
  EXPECT_EQ(loop.state().notice, "Could not start the updated Дорби. Restored the previous version");
  EXPECT_TRUE(loop.state().notice_is_error);
  // The label is built by the test, outside the loop, so the test has to set the language itself.
  moor::UiLanguageScope view_language(loop.state().ui_language);
  EXPECT_EQ(startup_check_label(loop.state()), "Checking interrupted jobs");
}

TEST(StartupTest, ASecondCopyShowsTheLockFailureInRussianAndKeepsRunning) {
  moor::testing::TempDir dir;
  // This holds the catalog's lock and must live until the test ends; releasing it would let the
  // loop open the folder.
  auto first = open_gui_catalog(dir / "data");
  ASSERT_TRUE(first);
  RelaunchArguments relaunch;
  relaunch.rolled_back = true;
  AppLoop loop(dir / "data", relaunch);
  loop.step();
  EXPECT_FALSE(loop.state().catalog);
  ASSERT_TRUE(loop.state().notice);
  // Only the beginning is compared, as the text after the colon is the detail of the failure. The
  // notice about the catalog stands although rolled_back was set, because the handler returns
  // before the rollback notice.
  EXPECT_TRUE(loop.state().notice->starts_with(
      "Каталог недоступен. Каталог уже открыт в другом экземпляре приложения «Дорби»: "))
      << *loop.state().notice;
  EXPECT_TRUE(loop.state().notice_is_error);
  // No exit command is pending: the program ends on a failed opening only when it was relaunched
  // with update_ready.
  EXPECT_TRUE(loop.pending.empty());
  EXPECT_FALSE(may_act(loop.state()));
}

TEST(StartupTest, AnEmptiedCatalogBesideItsLogsIsRefusedWithWhatToDoAndLeftAlone) {
  moor::testing::TempDir dir;
  const std::filesystem::path data = dir / "data";
  store_language(data, moor::kUiEnglish);
  std::filesystem::create_directories(data / "logs");
  moor::testing::write_file(data / "logs" / "job.jsonl", "{}\n");
  // The file is cut to 0 bytes while a log lies beside it, so the folder does not look like a new
  // one. A fresh catalog made in its place would hide the loss.
  std::filesystem::resize_file(data / "catalog.sqlite", 0);
  // The notice names the resolved path, which can differ from the temporary folder's own spelling
  // if that contains a link. The file must exist when it is resolved.
  const std::filesystem::path file = std::filesystem::canonical(data) / "catalog.sqlite";

  AppLoop loop(data);
  loop.step();
  EXPECT_FALSE(loop.state().catalog);
  EXPECT_EQ(loop.state().notice,
            "Каталог недоступен. Файл каталога " + file.string() +
                " пуст или повреждён. Дорби не открыл его и ничего в нём не изменил. Сохраните этот файл: "
                "восстановите его копию из резервной копии или, чтобы начать с нового пустого каталога, переместите "
                "его в другую папку и запустите Дорби снова: файл пуст (0 байт)");
  EXPECT_TRUE(loop.state().notice_is_error);
  // The size is still 0, so the refusal wrote nothing into the file. The stored English went with
  // the contents, which is why the notice is Russian.
  EXPECT_EQ(std::filesystem::file_size(file), 0U);
}

TEST(StartupTest, RelaunchAfterUpdateCreatesTheReadinessMarkOrEnds) {
  moor::testing::TempDir dir;
  {
    RelaunchArguments relaunch;
    relaunch.update_ready = dir / "ready";
    AppLoop loop(dir / "data", relaunch);
    // One step delivers the opened catalog, and the mark is requested with that answer, before the
    // recovery has finished.
    loop.step();
    // Update only asks for the mark; the runner creates it.
    ASSERT_TRUE(loop.pending.has<command::CreateReadinessMark>());
    EXPECT_FALSE(std::filesystem::exists(dir / "ready"));
    EXPECT_TRUE(create_readiness_mark(dir / "ready"));
    EXPECT_TRUE(std::filesystem::exists(dir / "ready"));
    loop.run_until_idle();
  }
  // The mark exists already: it cannot be created new, so the runner ends
  // the program.
  EXPECT_FALSE(create_readiness_mark(dir / "ready"));
}

TEST(StartupTest, LanguageChangeIsStoredAndFollowedByARefresh) {
  moor::testing::TempDir dir;
  AppLoop loop(dir / "data");
  loop.run_until_idle();
  ASSERT_TRUE(may_act(loop.state()));

  loop.dispatch(msg::SetLanguage{moor::kUiEnglish});
  EXPECT_EQ(loop.state().operation_label, "Обновляем каталог");
  EXPECT_EQ(loop.state().ui_language, moor::kUiRussian) << "the language changes with the result";
  // The started save is set aside so that pending shows what the second dispatch yields by itself.
  // It is put back afterwards, or the step below would have nothing to run.
  Task first = std::move(loop.pending);
  loop.dispatch(msg::SetLanguage{moor::kUiEnglish});
  EXPECT_TRUE(loop.pending.empty()) << "a second start while busy is dropped";
  loop.pending = std::move(first);

  loop.step();  // LanguageSaved
  EXPECT_EQ(loop.state().ui_language, moor::kUiEnglish);
  EXPECT_EQ(loop.state().operation_label, "Refreshing catalog");
  loop.step();
  EXPECT_TRUE(may_act(loop.state()));
  // Read from the catalog and not from the state, to show that the choice would survive a restart.
  EXPECT_EQ(moor::desktop::read_ui_language(*loop.state().catalog).value(), moor::kUiEnglish);
}

TEST(StartupTest, AWorkerThatThrowsAnswersBackgroundOperationStoppedInItsStartLanguage) {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<Message> got;
  std::string thread_name;
  BackgroundOperation<Message> op;
  op.worker = [&]() -> Message {
    // Linux limits a thread name to 15 characters and the ending zero, so 16 bytes hold the
    // longest one. The name expected below has exactly 15 characters.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    thread_name = name;
    // The text "boom" must not reach the user: the answer carries the operation's stopped_text,
    // prepared before the thread started.
    throw std::runtime_error("boom");
  };
  op.failed = [](moor::Error error) -> Message { return msg::WebsiteOpened{error.text()}; };
  {
    moor::UiLanguageScope english(moor::kUiEnglish);
    op.stopped_text = "Background operation stopped";
  }
  // The answer can come from another thread, so it is stored under the mutex. The worker writes
  // thread_name before this runs, which makes it readable once the answer has been seen.
  start_background_operation(std::move(op), [&](Message m) {
    std::lock_guard lock(mutex);
    got = std::move(m);
    ready.notify_one();
  });
  std::unique_lock lock(mutex);
  // The condition is checked before waiting, so an answer that came earlier is not missed. The
  // limit turns a lost answer into a failure instead of a hang.
  ASSERT_TRUE(ready.wait_for(lock, std::chrono::seconds(10), [&] { return got.has_value(); }));
  EXPECT_EQ(message_if<msg::WebsiteOpened>(*got)->error, "Background operation stopped");
  EXPECT_EQ(thread_name, "quillmoor-opera");
}

// The program's end waits for operation threads: they are counted from
// their start until their worker, and what it held, are gone.
TEST(StartupTest, LiveOperationThreadsAreCountedUntilTheyEnd) {
  // The count covers the whole process. Threads left by earlier tests must be gone, or the exact
  // count of 1 below would not hold.
  ASSERT_TRUE(wait_for_background_operations(std::chrono::seconds(20)));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  BackgroundOperation<Message> op;
  // The worker blocks until the test releases it, which keeps the thread alive for the checks. It
  // also owns a copy of held, so watch tells when its captures are gone.
  op.worker = [released, held]() -> Message {
    released.wait();
    return msg::WebsiteOpened{};
  };
  op.failed = [](moor::Error error) -> Message { return msg::WebsiteOpened{error.text()}; };
  // The test gives up its own reference. From here the worker's capture alone keeps the value
  // alive.
  held.reset();
  // The operation is moved in, not copied; a copy left in op would keep held alive and watch would
  // not expire.
  start_background_operation(std::move(op), [](Message) {});
  EXPECT_EQ(live_background_operations(), 1U);
  EXPECT_FALSE(wait_for_background_operations(std::chrono::milliseconds(1)));
  release.set_value();
  EXPECT_TRUE(wait_for_background_operations(std::chrono::seconds(20)));
  EXPECT_EQ(live_background_operations(), 0U);
  EXPECT_TRUE(watch.expired()) << "the worker's captures are released before the count drops";
}

}  // namespace
}  // namespace quillmoor

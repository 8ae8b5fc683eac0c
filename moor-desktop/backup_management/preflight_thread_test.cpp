/*
 * Runs small fake preparations on the real preparation thread and checks what the starter gets
 * back: a result, an error, a refusal, a timeout or a stop. Latches hold a preparation open, so
 * the last three cases don't depend on how fast it runs. The threads are detached and use the
 * tests' locals by reference, so a test opens its latch and waits for the places to be free before
 * it returns.
 */
#include "moor-desktop/backup_management/preflight_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <memory>
#include <string>
#include <vector>

namespace moor::desktop {
namespace {

using namespace std::chrono_literals;

// Stands in for the preparation's PreparedBackup; counts its live copies so a
// test can see that a result nobody waits for is dropped.
struct FakePrepared {
  std::string profile;
  std::shared_ptr<int> alive = std::make_shared<int>(0);
};

// Waits (bounded) until every auxiliary place is given back.
bool places_all_free() {
  // Polls for up to about 2 s (400 sleeps of 5 ms). The wait is needed because the thread sends
  // its reply before it releases its slot, so a starter can hold the result while the place still
  // counts as taken.
  for (int i = 0; i < 400 && running_auxiliary_threads() != 0; ++i) std::this_thread::sleep_for(5ms);
  return running_auxiliary_threads() == 0;
}

TEST(PreflightThreadTest, RunsUnderTheTokenAndLanguageAndHandsTheResultOver) {
  CancelTokenPtr token = CancelToken::create();
  std::promise<std::string> seen_name;
  PrepareBackup<FakePrepared> prepare = [&, token](UiLanguage language) -> Result<FakePrepared> {
    EXPECT_EQ(current_ui_language(), kUiRussian);  // a new thread starts Russian
    EXPECT_EQ(current_cancel_token(), token);
    // Linux thread names hold 15 characters and a terminating null, so quillmoor-backup-preflight
    // is expected back as quillmoor-backu.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen_name.set_value(name);
    return FakePrepared{language == kUiEnglish ? "en" : "ru"};
  };
  auto receiver = MUST(start_backup_preflight(prepare, token, kUiEnglish));
  Result<FakePrepared> got = await_backup_preflight(std::move(receiver), token);
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_EQ(got->profile, "en");
  EXPECT_EQ(seen_name.get_future().get(), "quillmoor-backu");
  EXPECT_TRUE(places_all_free());

  // An error of the preparation arrives like a result.
  PrepareBackup<FakePrepared> failing = [](UiLanguage) -> Result<FakePrepared> { return Error("Profile not found"); };
  Result<FakePrepared> refused =
      await_backup_preflight(MUST(start_backup_preflight(failing, nullptr, kUiEnglish)), nullptr);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "Profile not found");
  EXPECT_TRUE(places_all_free());
}

TEST(PreflightThreadTest, AFifthThreadIsRefusedWhileFourRun) {
  UiLanguageScope english(kUiEnglish);
  std::latch go(1);
  PrepareBackup<FakePrepared> stuck = [&go](UiLanguage) -> Result<FakePrepared> {
    go.wait();
    return FakePrepared{"done"};
  };
  std::vector<ReplyReceiver<Result<FakePrepared>>> running;
  for (int i = 0; i < kMaxAuxiliaryThreads; ++i)
    running.push_back(MUST(start_backup_preflight(stuck, nullptr, kUiEnglish)));
  EXPECT_EQ(running_auxiliary_threads(), 4);
  // The slot is taken before the reply channel and the thread are made, so the fifth call returns
  // without ever running `stuck`.
  auto fifth = start_backup_preflight(stuck, nullptr, kUiEnglish);
  ASSERT_FALSE(fifth.has_value());
  EXPECT_EQ(fifth.error().text(), "Backup preparation timed out. Check the drive and the system credential store.");
  EXPECT_EQ(running_auxiliary_threads(), 4);  // the refusal took no place
  go.count_down();
  for (auto& r : running) EXPECT_TRUE(await_backup_preflight(std::move(r), nullptr).has_value());
  EXPECT_TRUE(places_all_free());
}

TEST(PreflightThreadTest, APreparationThatOutlivesItsStarterIsDroppedAndFreesItsPlace) {
  UiLanguageScope english(kUiEnglish);
  std::latch go(1);
  std::weak_ptr<int> result_alive;
  std::mutex result_mutex;
  PrepareBackup<FakePrepared> slow = [&](UiLanguage) -> Result<FakePrepared> {
    go.wait();
    FakePrepared prepared{"late"};
    std::lock_guard lock(result_mutex);
    result_alive = prepared.alive;
    return prepared;
  };
  // The latch is still closed, so the 60 ms limit must run out. The receiver was passed by value
  // and is gone when the wait returns, which leaves the late send without a taker.
  Result<FakePrepared> gave_up =
      await_backup_preflight(MUST(start_backup_preflight(slow, nullptr, kUiEnglish)), nullptr, 60ms, 5ms);
  ASSERT_FALSE(gave_up.has_value());
  EXPECT_EQ(gave_up.error().text(), "Backup preparation timed out. Check the drive and the system credential store.");
  go.count_down();
  // The slot is released after the block that holds the result has ended, so once the places are
  // free the weak pointer can be tested without racing the drop.
  EXPECT_TRUE(places_all_free());
  std::lock_guard lock(result_mutex);
  EXPECT_TRUE(result_alive.expired());  // the late result (secrets included) was dropped
}

TEST(PreflightThreadTest, AStopEndsTheStartersWait) {
  CancelTokenPtr token = CancelToken::create();
  std::latch go(1);
  PrepareBackup<FakePrepared> slow = [&go](UiLanguage) -> Result<FakePrepared> {
    go.wait();
    return FakePrepared{};
  };
  auto receiver = MUST(start_backup_preflight(slow, token, kUiEnglish));
  std::thread stopper([token] {
    std::this_thread::sleep_for(30ms);
    token->request_cancel();
  });
  // The preparation ignores the token, so only the wait ends. With 25 ms slices the token is
  // tested at about 0, 25 and 50 ms, and the cancel sent at 30 ms is seen at the last of these.
  Result<FakePrepared> stopped = await_backup_preflight(std::move(receiver), token);
  stopper.join();
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().kind(), ErrorKind::Cancelled);
  go.count_down();
  EXPECT_TRUE(places_all_free());
}

}  // namespace
}  // namespace moor::desktop

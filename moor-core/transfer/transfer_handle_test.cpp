/*
 * Drives transfer handles through start, progress, end and drop, and checks exactly which events
 * reach the thread's sink. The fixture tests run on a fake clock that they advance by hand, so
 * elapsed times and throttling can be compared with exact numbers, and their sink copies events
 * into a vector. The inner blocks matter: an unfinished handle emits its end event when the block
 * closes, so the assertions stand after it. The last two tests use no fixture, because they need a
 * thread whose sink slot starts empty.
 */
#include "moor-core/transfer/transfer_handle.h"

#include <vector>

#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/testing/fake_clock.h"
#include "moor-core/transfer/transfer_event_sink.h"

namespace moor {
namespace {

using namespace std::chrono_literals;

// Records every event of the test's thread under a fake clock.
class TransferEventsTest : public ::testing::Test {
 protected:
  testing::FakeClock m_clock;
  // Has to follow m_clock, which it is built from: members are destroyed in reverse order, so the
  // scope ends before the clock does.
  MonotonicClockScope m_clock_scope{m_clock};
  std::vector<Event> m_events;
  // Declared after m_events because the callback writes to that vector; the sink scope is gone
  // before the vector is destroyed.
  TransferSinkScope m_sink{[this](const Event& e) { m_events.push_back(e); }};
  UiLanguageScope m_language{kUiEnglish};

  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    for (const Event& e : m_events) out.push_back(std::string(e.status.text()));
    return out;
  }
};

TEST_F(TransferEventsTest, QuickTransferEmitsOnlyStartedAndCompletedWithLastBytes) {
  {
    TransferHandle h = start_transfer("Downloading over SFTP", "a/b.txt", 300, 2, 5);
    // 100 reports 1 ms apart end at 100 ms, below the 200 ms interval, so no progress goes out.
    // The byte count is still stored each time, which is why the end event carries 100 * 3 = 300.
    for (std::uint64_t b = 1; b <= 100; ++b) {
      m_clock.advance(1ms);
      report_transfer_progress(h, b * 3);
    }
    complete_transfer(h);
  }
  ASSERT_EQ(statuses(), (std::vector<std::string>{"started", "completed"}));
  const Event& started = m_events[0];
  EXPECT_EQ(started.phase, "Downloading over SFTP");
  EXPECT_EQ(started.path, "a/b.txt");
  EXPECT_EQ(started.bytes, 0U);
  EXPECT_EQ(started.total, 300U);
  EXPECT_EQ(started.index, 2U);
  EXPECT_EQ(started.count, 5U);
  EXPECT_EQ(started.elapsed_ms, 0U);
  EXPECT_EQ(started.reason, "");
  EXPECT_EQ(m_events[1].bytes, 300U);
  EXPECT_EQ(m_events[1].elapsed_ms, 100U);
}

TEST_F(TransferEventsTest, ProgressIsThrottledTo200Milliseconds) {
  struct Case {
    const char* name;
    std::chrono::milliseconds step;
    int reports;
    std::size_t expected_progress;
  };
  // The interval counts from the last emitted progress, not from the last report. At 150 ms steps,
  // reports fall at 150 to 900 ms and those at 300, 600 and 900 pass, giving 3. At 200 ms steps
  // the gap equals the limit, which is enough, so all 3 pass.
  const Case cases[] = {
      {"150 ms apart: every second report at most", 150ms, 6, 3},
      {"250 ms apart: each report", 250ms, 4, 4},
      {"199 ms apart after start: first comes at 398 ms", 199ms, 2, 1},
      {"exactly 200 ms", 200ms, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_events.clear();
    TransferHandle h = start_transfer("p", "f", std::nullopt, 1, 1);
    for (int i = 1; i <= c.reports; ++i) {
      m_clock.advance(c.step);
      report_transfer_progress(h, static_cast<std::uint64_t>(i));
    }
    complete_transfer(h);
    std::size_t progress = 0;
    std::uint64_t previous_ms = 0;
    for (const Event& e : m_events) {
      if (e.status != EventStatus::Progress) continue;
      ++progress;
      // previous_ms begins at 0, the start of the transfer, so the first progress event is held to
      // the same gap.
      EXPECT_GE(e.elapsed_ms - previous_ms, 200U);
      previous_ms = e.elapsed_ms;
    }
    EXPECT_EQ(progress, c.expected_progress);
  }
}

TEST_F(TransferEventsTest, DroppedHandleEndsFailedOrStoppedByTheThreadsToken) {
  {
    TransferHandle h = start_transfer("p", "f", 10, 1, 1);
    // No time has passed, so this emits nothing, yet it stores the 4 that the "failed" event
    // reports.
    report_transfer_progress(h, 4);
    m_clock.advance(30ms);
  }
  ASSERT_EQ(statuses(), (std::vector<std::string>{"started", "failed"}));
  EXPECT_EQ(m_events[1].reason, "The transfer did not finish. See the job result for details");
  EXPECT_EQ(m_events[1].bytes, 4U);
  EXPECT_EQ(m_events[1].elapsed_ms, 30U);

  m_events.clear();
  {
    // Declared before the handle, so it is destroyed after it: the drop picks its text while
    // Russian is still the thread's language.
    UiLanguageScope russian(kUiRussian);
    TransferHandle h = start_transfer("p", "f", 10, 1, 1);
  }
  EXPECT_EQ(m_events.back().reason, "Передача не завершена; подробности в результате задания");

  m_events.clear();
  {
    CancelScope finished(CancelToken::create());
    // A token that has finished without a cancel request must not turn the drop into "stopped".
    ASSERT_TRUE(finish_current_token());
    TransferHandle h = start_transfer("p", "f", 10, 1, 1);
  }
  EXPECT_EQ(statuses(), (std::vector<std::string>{"started", "failed"})) << "a finished token is no Stop";

  m_events.clear();
  {
    CancelTokenPtr token = CancelToken::create();
    CancelScope scope(token);
    TransferHandle h = start_transfer("p", "f", 10, 1, 1);
    // Cancelled after the start: the drop looks at the token's state at that moment, while the
    // scope still makes it the current one.
    request_cancel(*token);
  }
  ASSERT_EQ(statuses(), (std::vector<std::string>{"started", "stopped"}));
  EXPECT_EQ(m_events[1].reason, "The user stopped the backup");
}

TEST_F(TransferEventsTest, FinishedHandlesEmitNothingWhenDropped) {
  {
    TransferHandle a = start_transfer("p", "a", 1, 1, 2);
    complete_transfer(a);
    TransferHandle b = start_transfer("p", "b", 1, 2, 2);
    skip_transfer(b, "unchanged");
    // Three handles are dropped here: a completed one, a moved-from one, and one that took over
    // the done state of b. None may add a fifth event.
    TransferHandle moved = std::move(b);
  }
  ASSERT_EQ(statuses(), (std::vector<std::string>{"started", "completed", "started", "skipped"}));
  EXPECT_EQ(m_events[3].reason, "unchanged");
}

TEST_F(TransferEventsTest, ScanSkipIsAStandAloneEventWithZeroNumbers) {
  // The byte 0xFF cannot occur in UTF-8, so the event path must hold U+FFFD (EF BF BD) in its
  // place.
  report_scan_skip(std::filesystem::path("dir/\xff"
                                         "link"),
                   "symbolic link");
  ASSERT_EQ(m_events.size(), 1U);
  const Event& e = m_events[0];
  EXPECT_EQ(e.phase, "Scanning files");
  EXPECT_EQ(e.path, "dir/\xEF\xBF\xBDlink");
  EXPECT_EQ(e.status, EventStatus::Skipped);
  EXPECT_EQ(e.reason, "symbolic link");
  EXPECT_EQ(e.total, std::nullopt);
  EXPECT_EQ(e.bytes + e.index + e.count + e.elapsed_ms, 0U);
}

TEST(TransferSinkTest, NoSinkMeansNoEventsAndNoFailure) {
  ASSERT_FALSE(transfer_event_slot());
  TransferHandle h = start_transfer("p", "f", std::nullopt, 0, 0);
  report_transfer_progress(h, 1);
  complete_transfer(h);
}

TEST(TransferSinkTest, SinkMayReplaceItselfWhileHandlingAnEvent) {
  std::vector<std::string> first;
  std::vector<std::string> second;
  {
    TransferSinkScope scope([&](const Event& e) {
      first.push_back(std::string(e.status.text()));
      // Replaces the slot's sink while that sink's own callback is still running, so emission must
      // survive losing the slot's reference. "started" goes to the first list, and "completed"
      // already finds the new sink.
      install_transfer_sink(std::make_shared<const TransferEventSink>(
          [&](const Event& inner) { second.push_back(std::string(inner.status.text())); }));
    });
    TransferHandle h = start_transfer("p", "f", 1, 1, 1);
    complete_transfer(h);
  }
  EXPECT_EQ(first, std::vector<std::string>{"started"});
  EXPECT_EQ(second, std::vector<std::string>{"completed"});
  EXPECT_FALSE(transfer_event_slot()) << "the scope puts the thread's previous (empty) sink back";
}

}  // namespace
}  // namespace moor

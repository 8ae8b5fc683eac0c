/*
 * Tests cancellation and time limits of asynchronous work against real time and loopback sockets.
 * Tests of a Stop install a token with CancelScope as the thread's current one and then block in
 * block_on or sleep_cancellable, while DelayedStop cancels the token from a second thread. The
 * blocked operations last far longer than the delay allowed after the Stop, so a missed wake-up
 * fails the time check.
 */
#include "moor-core/cancel/cancel_async.h"

#include <arpa/inet.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "moor-core/base/ui_language.h"
#include "moor-core/cancel/block_on.h"
#include "moor-core/cancel/sleep_cancellable.h"
#include "moor-core/cancel/timed_connect.h"
#include "moor-core/testing/loopback_tcp.h"

namespace moor {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Completes with `value` once `delay` has passed; the timer lives in the coroutine's frame, so
// dropping the operation destroys it too.
asio::awaitable<Result<int>> value_after(std::chrono::milliseconds delay, int value) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(asio::use_awaitable);
  co_return value;
}

// Cancels `token` from another thread after `delay`, as the GUI's Stop does.
class DelayedStop {
 public:
  DelayedStop(CancelTokenPtr token, std::chrono::milliseconds delay)
      : m_thread([this, token = std::move(token), delay] {
          std::this_thread::sleep_for(delay);
          // Taken before the request, so the measured delay covers the whole wake-up.
          m_at = Clock::now();
          request_cancel(*token);
        }) {}
  ~DelayedStop() { join(); }
  Clock::time_point join() {
    // The thread writes m_at without a lock, so it may be read only after the join; a second call,
    // as from the destructor, skips the join.
    if (m_thread.joinable()) m_thread.join();
    return m_at;
  }

 private:
  // Declared before m_thread, because members are initialized in this order and the thread writes
  // m_at.
  Clock::time_point m_at;
  std::thread m_thread;
};

TEST(CancelAsyncTest, StopFromAnotherThreadWakesTheJobRuntime) {
  auto token = CancelToken::create();
  CancelScope scope(token);
  asio::io_context io;
  DelayedStop stop(token, 50ms);
  Result<int> r = block_on(io, race_with_cancellation(value_after(10s, 7)));
  // Read before stop.join(), so that joining adds nothing to the measured time. Without the
  // wake-up the call would return about 9.95 s after the Stop (10 s less 50 ms), far over the 1 s
  // bound.
  const Clock::time_point returned = Clock::now();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::Cancelled);
  EXPECT_LT(returned - stop.join(), 1s);
}

TEST(CancelAsyncTest, RaceReturnsTheOutputWhileTheTokenStaysActiveOrFinished) {
  asio::io_context io;
  for (bool finished : {false, true}) {
    SCOPED_TRACE(finished ? "finished" : "active");
    auto token = CancelToken::create();
    if (finished) MUST(finish_token(*token));
    CancelScope scope(token);
    Result<int> r = block_on(io, race_with_cancellation(value_after(1ms, 5)));
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_EQ(*r, 5);
  }
}

TEST(CancelAsyncTest, RaceWithoutCurrentTokenIgnoresOtherTokens) {
  auto other = CancelToken::create();
  request_cancel(*other);
  asio::io_context io;
  // No CancelScope is installed here, so the race runs the operation alone and the cancelled
  // `other` must not matter.
  Result<int> r = block_on(io, race_with_cancellation(value_after(1ms, 9)));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, 9);
}

TEST(CancelAsyncTest, RaceYieldsCancelledWhenTheTokenWasCancelledBeforeOrDuring) {
  asio::io_context io;
  {
    auto token = CancelToken::create();
    request_cancel(*token);
    CancelScope scope(token);
    bool started = false;
    // The closure is a named variable because the coroutine reads its captures from the closure
    // object, which must outlive the run.
    auto op = [&]() -> asio::awaitable<Result<int>> {
      started = true;
      co_return 1;
    };
    Result<int> r = block_on(io, race_with_cancellation(op()));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), ErrorKind::Cancelled);
    // A coroutine's body does not run before it is awaited, and the race sees the cancelled token
    // before awaiting `op`, so calling op() leaves `started` false.
    EXPECT_FALSE(started);
  }
  {
    // The operation finishes, but the Stop came first: its output is dropped.
    auto token = CancelToken::create();
    CancelScope scope(token);
    auto op = [token]() -> asio::awaitable<Result<int>> {
      request_cancel(*token);
      co_return 1;
    };
    Result<int> r = block_on(io, race_with_cancellation(op()));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), ErrorKind::Cancelled);
  }
}

TEST(CancelAsyncTest, WaitCancelledNeverCompletesForAFinishedToken) {
  using namespace asio::experimental::awaitable_operators;
  auto token = CancelToken::create();
  MUST(finish_token(*token));
  asio::io_context io;
  auto race = [token]() -> asio::awaitable<Result<int>> {
    // When the value arrives after 20 ms, the operator cancels the losing wait, which ends by
    // throwing operation_aborted; index 0 means the value won.
    auto winner = co_await (value_after(20ms, 3) || wait_cancelled(token));
    co_return winner.index() == 0 ? 0 : 1;
  };
  EXPECT_EQ(MUST(block_on(io, race())), 0);
  request_cancel(*token);  // no effect on a finished token
  EXPECT_EQ(MUST(block_on(io, race())), 0);
}

// --- Time-limited connect -----------------------------------------------------

tcp::endpoint loopback(std::uint16_t port) { return {asio::ip::address_v4::loopback(), port}; }

asio::awaitable<Result<int>> connect_port(tcp::endpoint address, std::chrono::nanoseconds limit) {
  Result<tcp::socket> s = co_await timed_connect(address, limit);
  if (!s) co_return std::move(s).error();
  co_return static_cast<int>(s->remote_endpoint().port());
}

TEST(TimedConnectTest, ConnectsRefusesAndTimesOut) {
  asio::io_context io;
  testing::LoopbackListener listener = testing::listen_loopback();
  EXPECT_EQ(MUST(block_on(io, connect_port(loopback(listener.port), 2s))), listener.port);

  Result<int> refused = block_on(io, connect_port(loopback(testing::unused_loopback_port()), 2s));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), ErrorKind::ConnectionRefused);

  testing::SilentListener silent = testing::silent_loopback_listener();
  // The timeout text is compared in English below, while threads start in Russian; block_on runs
  // the coroutine on this thread, so the scope reaches it.
  UiLanguageScope english(kUiEnglish);
  const Clock::time_point start = Clock::now();
  Result<int> late = block_on(io, connect_port(loopback(silent.listener.port), 200ms));
  const auto took = Clock::now() - start;
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().kind(), ErrorKind::TimedOut);
  EXPECT_EQ(late.error().text(), "Name lookup or connection timed out");
  EXPECT_GE(took, 200ms);
  EXPECT_LT(took, 2s);

  // A zero limit must count as already expired, not as no limit.
  Result<int> zero = block_on(io, connect_port(loopback(silent.listener.port), 0ns));
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(zero.error().kind(), ErrorKind::TimedOut);
}

TEST(TimedConnectTest, StopDuringTheAttemptEndsItAtOnce) {
  testing::SilentListener silent = testing::silent_loopback_listener();
  auto token = CancelToken::create();
  CancelScope scope(token);
  asio::io_context io;
  DelayedStop stop(token, 50ms);
  Result<int> r = block_on(io, connect_port(loopback(silent.listener.port), 10s));
  const Clock::time_point returned = Clock::now();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::Cancelled);
  EXPECT_LT(returned - stop.join(), 1s);
}

// --- Cancellable sleep --------------------------------------------------------

TEST(SleepCancellableTest, SleepsTheWholeDurationWithoutAStop) {
  const Clock::time_point start = Clock::now();
  EXPECT_TRUE(sleep_cancellable(60ms).has_value());
  EXPECT_GE(Clock::now() - start, 60ms);
  EXPECT_TRUE(sleep_cancellable(0ns).has_value());
}

TEST(SleepCancellableTest, NoticesAStopWithinOneSlice) {
  auto token = CancelToken::create();
  CancelScope scope(token);
  DelayedStop stop(token, 40ms);
  Result<void> r = sleep_cancellable(10s);
  const Clock::time_point returned = Clock::now();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::Cancelled);
  // One slice is 25 ms; the rest is room for a loaded test machine.
  EXPECT_LT(returned - stop.join(), 25ms + 40ms);
}

TEST(SleepCancellableTest, ZeroDurationStillChecksTheToken) {
  auto token = CancelToken::create();
  // Cancelled before the call, so with no time to sleep only a check of the token itself can make
  // the call fail.
  request_cancel(*token);
  CancelScope scope(token);
  EXPECT_FALSE(sleep_cancellable(0ns).has_value());
}

}  // namespace
}  // namespace moor

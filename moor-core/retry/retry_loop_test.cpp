/*
 * Runs the retry rule in its blocking and asynchronous forms against the same scripted outcomes
 * and expects the same attempts, notices and waits from both. Each test fills m_script, calls
 * run() and then inspects what was recorded. A last test uses real timers to check that a wait
 * lasts its full time or ends at a stop.
 */
#include <deque>
#include <string>
#include <vector>

#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "moor-core/cancel/block_on.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/retry/retry_async.h"
#include "moor-core/retry/retry_notice.h"
#include "moor-core/retry/retry_policy.h"

namespace moor {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

template <class T>
Result<T> run_on_this_thread(asio::awaitable<Result<T>> work) {
  asio::io_context io;
  return block_on(io, std::move(work));
}

// A scripted operation, the notices it caused and the waits taken, run in
// both forms of the rule. The waits go through a fake sleep, so the test
// takes no real time; a step may cancel the thread's token.
class RetryLoopTest : public ::testing::TestWithParam<bool> {
 protected:
  // One scripted attempt: the outcome it returns and whether the token is cancelled before it
  // returns.
  struct Step {
    Result<int> outcome;
    bool cancel_during = false;
  };

  void cancel_token() { request_cancel(*m_token); }

  Result<int> attempt(unsigned n) {
    m_attempts.push_back(n);
    // The script needs a step for each attempt the loop makes, since front() on an empty deque is
    // undefined.
    Step step = m_script.front();
    m_script.pop_front();
    if (step.cancel_during) cancel_token();
    return step.outcome;
  }

  Result<void> fake_sleep(std::chrono::milliseconds d) {
    m_waits.push_back(d);
    // The wait is recorded before this comparison, so waits count from 1 and the default 0 never
    // matches.
    if (m_cancel_in_wait == m_waits.size()) {
      cancel_token();
      return Error::cancelled();
    }
    return ok();
  }

  Result<int> run() {
    const bool async = GetParam();
    if (!async) {
      RetryPolicy policy([this](std::chrono::milliseconds d) { return fake_sleep(d); });
      return policy.run("Connecting over SFTP", [this](unsigned n) { return attempt(n); });
    }
    // The coroutines only wrap the blocking helpers, so both forms consume one script and fill the
    // same records.
    return run_on_this_thread(retry_async(
        "HTTP/HTTPS", [this](unsigned n) -> asio::awaitable<Result<int>> { co_return attempt(n); },
        [this](std::chrono::milliseconds d) -> asio::awaitable<Result<void>> { co_return fake_sleep(d); }));
  }

  // Declared before m_scope, which is initialized from it; members are built in declaration order.
  CancelTokenPtr m_token = CancelToken::create();
  CancelScope m_scope{m_token};
  std::deque<Step> m_script;
  std::vector<unsigned> m_attempts;
  std::vector<std::chrono::milliseconds> m_waits;
  std::size_t m_cancel_in_wait = 0;
  std::vector<unsigned> m_notices;
  // Declared after m_notices, which its callback fills, so the sink is taken down before that
  // vector is destroyed.
  RetryNoticeScope m_sink{[this](std::string_view, unsigned n) { m_notices.push_back(n); }};
};

const Error kReset(ErrorKind::ConnectionReset, "Connection reset by peer");
const Error kTimeout(ErrorKind::TimedOut, "Timed out");

TEST_P(RetryLoopTest, ResetThenSuccessRetriesOnceAfterOneSecond) {
  // The notice carries the number of the coming attempt: attempt 1 fails, so 2 is announced before
  // the 1 s wait.
  m_script = {{kReset}, {7}};
  Result<int> r = run();
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, 7);
  EXPECT_EQ(m_attempts, (std::vector<unsigned>{1, 2}));
  EXPECT_EQ(m_notices, std::vector<unsigned>{2});
  EXPECT_EQ(m_waits, std::vector<std::chrono::milliseconds>{1s});
}

TEST_P(RetryLoopTest, ThreeTimeoutsReturnTheLastErrorUnchanged) {
  // Three attempts have only two waits between them, 1 s and 3 s; the third failure reaches the
  // attempt limit and is returned as it is.
  m_script = {{kTimeout}, {kTimeout}, {Error(ErrorKind::TimedOut, "third")}};
  Result<int> r = run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::TimedOut);
  EXPECT_EQ(r.error().text(), "third");
  EXPECT_EQ(r.error().cause(), nullptr);
  EXPECT_EQ(m_notices, (std::vector<unsigned>{2, 3}));
  EXPECT_EQ(m_waits, (std::vector<std::chrono::milliseconds>{1s, 3s}));
}

TEST_P(RetryLoopTest, FinalErrorIsNotRetried) {
  // This error is not of a retryable kind, so the loop returns it after attempt 1 without a notice
  // or a wait.
  m_script = {{Error("Authentication failed").context("Connecting")}};
  Result<int> r = run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Connecting");
  EXPECT_EQ(m_attempts.size(), 1U);
  EXPECT_TRUE(m_notices.empty());
}

TEST_P(RetryLoopTest, StopDuringTheSecondWaitEndsWithoutThirdAttempt) {
  // The third step would succeed if it were reached; the cancelled second wait must end the loop
  // before it.
  m_script = {{kReset}, {kReset}, {1}};
  m_cancel_in_wait = 2;
  Result<int> r = run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Cancelled);
  EXPECT_EQ(m_attempts, (std::vector<unsigned>{1, 2}));
  EXPECT_EQ(m_waits, (std::vector<std::chrono::milliseconds>{1s, 3s}));
}

TEST_P(RetryLoopTest, StopArrivingWhileAnAttemptSucceedsStillReturnsCancelled) {
  // The token is checked after the attempt and before its result is looked at, so the value 5 is
  // dropped.
  m_script = {{Step{5, true}}};
  Result<int> r = run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Cancelled);
}

TEST_P(RetryLoopTest, CancelledTokenRunsNoAttemptAndNoWaitSendsNoNotice) {
  cancel_token();
  Result<int> r = run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Cancelled);
  EXPECT_TRUE(m_attempts.empty());
  // The injected sleep would succeed, so the failure has to come from the token check ahead of it.
  EXPECT_FALSE(wait_before_retry("x", 2, [](auto) { return ok(); }));
  EXPECT_FALSE(retry_delay_async("x", 3));
  EXPECT_TRUE(m_notices.empty());
}

TEST_P(RetryLoopTest, WithoutASinkTheSameWaitsHappenSilently) {
  // Empties the thread's sink slot while m_sink is still alive; its destructor later puts back the
  // sink that preceded the test.
  install_retry_hook(nullptr);
  m_script = {{kReset}, {kReset}, {3}};
  Result<int> r = run();
  ASSERT_TRUE(r);
  EXPECT_TRUE(m_notices.empty());
  EXPECT_EQ(m_waits, (std::vector<std::chrono::milliseconds>{1s, 3s}));
}

INSTANTIATE_TEST_SUITE_P(BothForms, RetryLoopTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Async" : "Blocking"; });

TEST(RetryWaitTest, RealWaitsRunTheirDurationOrEndAtAStop) {
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(run_on_this_thread(sleep_raced_with_cancellation(40ms)));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 40ms);

  CancelTokenPtr token = CancelToken::create();
  CancelScope scope(token);
  std::thread stopper([&] {
    std::this_thread::sleep_for(30ms);
    request_cancel(*token);
  });
  started = std::chrono::steady_clock::now();
  // The wait before attempt 3 is 3 s, so finishing in under 1 s shows that the stop ended it.
  Result<void> blocking = wait_before_retry("x", 3);
  // Joined before the assertions: ASSERT_FALSE returns on failure, and destroying a joinable
  // std::thread terminates the process.
  stopper.join();
  ASSERT_FALSE(blocking);
  EXPECT_EQ(blocking.error().kind(), ErrorKind::Cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);

  // The first token is already cancelled and would end the next wait at once, so this part needs a
  // new one.
  token = CancelToken::create();
  CancelScope async_scope(token);
  asio::io_context io;
  // Shares the io_context with the wait, so its handler cancels from the thread that runs the
  // coroutine, while that is suspended.
  asio::steady_timer stop_timer(io, 30ms);
  stop_timer.async_wait([&](boost::system::error_code) { request_cancel(*token); });
  started = std::chrono::steady_clock::now();
  Result<void> async = block_on(io, sleep_raced_with_cancellation(3s));
  ASSERT_FALSE(async);
  EXPECT_EQ(async.error().kind(), ErrorKind::Cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

}  // namespace
}  // namespace moor

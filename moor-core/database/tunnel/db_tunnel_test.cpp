// The tunnel's life and the merge of its outcome with the run's, with
// scripted worker bodies standing in for the relay (the SSH side is tested
// against sshd in db_tunnel_sshd_test.cpp).
#include "moor-core/database/tunnel/db_tunnel.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <stdexcept>
#include <thread>

#include "moor-core/base/ui_language.h"
#include "moor-core/cancel/cancel_token.h"

namespace moor::database {
namespace {

using namespace std::chrono_literals;

// A worker that idles until stopped, then ends with `outcome`.
TunnelWorkerBody idle_until_stop(Result<void> outcome) {
  // The outcome is captured by copy, so the body still has it on the worker thread after this
  // function has returned.
  return [outcome](const std::atomic<bool>& stop) -> Result<void> {
    while (!stop.load()) std::this_thread::sleep_for(1ms);
    return outcome;
  };
}

std::unique_ptr<DbTunnel> start(TunnelWorkerBody body) { return MUST(DbTunnel::start(std::move(body), 5432)); }

const Error kRelayReset(ErrorKind::ConnectionReset, "relay reset");

TEST(DbTunnelTest, MergesTheTunnelOutcomeWithTheRun) {
  const UiLanguageScope english(kUiEnglish);
  const Error run_failure = Error("pg_dump: error").context("Dump utility diagnostics (pg_dump: error)");
  struct Case {
    const char* name;
    Result<void> worker;
    Result<void> run;
    const char* text;        // empty: success
    const char* cause_text;  // the merged error's direct cause, if any
  };
  // In the last case the run's context and its own cause are folded into one text, which leaves
  // the direct cause free for the tunnel error; in the second case the run's chain stays as it was
  // built.
  const Case cases[] = {
      {"both succeed", ok(), ok(), "", ""},
      {"a quiet tunnel keeps the run's failure", ok(), run_failure, "Dump utility diagnostics (pg_dump: error)",
       "pg_dump: error"},
      {"a failed relay fails a successful dump", kRelayReset, ok(), "The SSH tunnel stopped transferring data",
       "relay reset"},
      {"both fail: the run's chain over the tunnel error", kRelayReset, run_failure,
       "Dump utility diagnostics (pg_dump: error): pg_dump: error", "The SSH tunnel stopped transferring data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tunnel = start(idle_until_stop(c.worker));
    EXPECT_EQ(tunnel->port(), 5432);
    // The worker idles until its stop flag is set, so finish has to end it as well as merge; a
    // finish that only waited would hang here.
    Result<void> merged = tunnel->finish(c.run);
    if (std::string_view(c.text).empty()) {
      EXPECT_TRUE(merged) << merged.error().report();
      continue;
    }
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error().text(), c.text);
    ASSERT_NE(merged.error().cause(), nullptr);
    EXPECT_EQ(merged.error().cause()->text(), c.cause_text);
  }
}

TEST(DbTunnelTest, AStopWinsOverBothOutcomes) {
  const CancelTokenPtr token = CancelToken::create();
  // finish_db_tunnel is given no token, so the cancellation reaches it through this scope, which
  // must be in place before the calls below.
  const CancelScope scope(token);
  auto tunnel = start(idle_until_stop(kRelayReset));
  token->request_cancel();
  // Both rounds use the same tunnel, so the second finishes one that has already been finished and
  // must still report Cancelled.
  for (Result<void> run : {Result<void>(ok()), Result<void>(Error("dump failed"))}) {
    Result<void> merged = finish_db_tunnel(*tunnel, run);
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error().kind(), ErrorKind::Cancelled);
  }
}

TEST(DbTunnelTest, AWorkerThatThrowsIsReportedAsAFailedWorker) {
  const UiLanguageScope english(kUiEnglish);
  // The body throws at once without looking at the stop flag. The exception has to be turned into
  // an error on the worker thread, since one that escapes a thread's function ends the process.
  auto tunnel = start([](const std::atomic<bool>&) -> Result<void> { throw std::runtime_error("boom"); });
  Result<void> merged = tunnel->finish(ok());
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error().text(), "The SSH tunnel stopped transferring data");
  ASSERT_NE(merged.error().cause(), nullptr);
  EXPECT_EQ(merged.error().cause()->text(), "The SSH tunnel worker failed");
}

TEST(DbTunnelTest, StopIsOnceAndTheWorkerRunsOnItsNamedThreadInTheCallersLanguage) {
  const UiLanguageScope russian(kUiRussian);
  std::string name;
  UiLanguage language = kUiEnglish;
  // Both locals are captured by reference and written on the worker thread; reading them below
  // relies on stop() returning only after the worker has ended.
  auto tunnel = start([&](const std::atomic<bool>& stop) -> Result<void> {
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
    language = current_ui_language();
    while (!stop.load()) std::this_thread::sleep_for(1ms);
    return Error("relay failed");
  });
  EXPECT_FALSE(tunnel->stop());
  EXPECT_TRUE(tunnel->stop());  // already stopped: nothing more to report
  // Linux keeps at most 15 characters of a thread name plus the terminator, and this is exactly
  // 15.
  EXPECT_EQ(name, "quillmoor-db-tu");
  EXPECT_EQ(language, kUiRussian);
}

}  // namespace
}  // namespace moor::database

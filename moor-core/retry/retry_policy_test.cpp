/*
 * Checks how errors are classified for a retry and how notices reach the thread's sink. The
 * classification tests build errors by hand and ask is_retryable; the notice tests install sinks
 * through RetryNoticeScope and call notify_retry directly, so no test here waits for a real delay.
 */
#include "moor-core/retry/retry_policy.h"

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "moor-core/retry/retry_notice.h"

namespace moor {
namespace {

using namespace std::chrono_literals;

// The rows set kind, module mark and layering against each other. TimedOut is transient by kind,
// yet set_transient(false) makes it final; a Curl error becomes retryable only through its mark;
// and a library code alone, such as -18, changes nothing.
TEST(IsRetryableTest, ClassifiesTheCauseChain) {
  struct Case {
    const char* name;
    Error error;
    bool retryable;
  };
  // Shared by several rows, bare or wrapped: the same reset is retryable under two plain layers
  // and final under a Cancelled one.
  const Error reset(ErrorKind::ConnectionReset, "connection reset");
  const Error auth("Authentication failed");
  const Case cases[] = {
      {"transport marker", transport_error(Error("FTP control connection lost")), true},
      {"refused", Error(ErrorKind::ConnectionRefused, "x"), true},
      {"reset", reset, true},
      {"aborted", Error(ErrorKind::ConnectionAborted, "x"), true},
      {"not connected", Error(ErrorKind::NotConnected, "x"), true},
      {"broken pipe", Error(ErrorKind::BrokenPipe, "x"), true},
      {"timed out", Error(ErrorKind::TimedOut, "x"), true},
      {"unexpected eof", Error(ErrorKind::UnexpectedEof, "x"), true},
      {"system code maps to its kind", Error::from_errno(ECONNRESET), true},
      {"would block is final", Error(ErrorKind::WouldBlock, "x"), false},
      {"interrupted is final", Error(ErrorKind::Interrupted, "x"), false},
      {"not found is final", Error(ErrorKind::NotFound, "x"), false},
      {"layers around a reset", reset.context("Reading a").context("Copying b"), true},
      {"layers around a sign-in failure", auth.context("Reading a").context("Copying b"), false},
      {"library error its module left unmarked",
       Error(ErrorKind::Ssh, "ssh").set_library_code(CodeLibrary::Libssh2, -18), false},
      {"library error its module marked transient",
       Error(ErrorKind::Curl, "curl").set_library_code(CodeLibrary::Curl, 28).set_transient(true), true},
      {"marked transient under layers", Error(ErrorKind::Ssh, "ssh").set_transient(true).context("Reading a"), true},
      {"transient kind marked final by its module", Error(ErrorKind::TimedOut, "x").set_transient(false), false},
      {"sftp status equal to a session code", Error(ErrorKind::Sftp, "sftp").set_library_code(CodeLibrary::Sftp, -7),
       false},
      {"cancelled", Error::cancelled(), false},
      {"I/O Other carrying Cancelled", Error::cancelled().context("x", ErrorKind::Other), false},
      {"cancelled around a reset", reset.context("x", ErrorKind::Cancelled), false},
      {"plain message", Error("Name lookup failed"), false},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, since all rows share one expectation.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_retryable(c.error), c.retryable);
  }
}

TEST(IsRetryableTest, TransportShowsTheWrappedText) {
  const Error inner(ErrorKind::TimedOut, "The FTP server did not answer in time");
  const Error marked = transport_error(inner);
  EXPECT_EQ(marked.kind(), ErrorKind::Transport);
  EXPECT_EQ(marked.text(), inner.text());
  // Stops the test here on null, because the next line dereferences the cause.
  ASSERT_NE(marked.cause(), nullptr);
  EXPECT_EQ(marked.cause()->kind(), ErrorKind::TimedOut);
}

TEST(RetryNoticeTest, JobRunnerSinkLogsRetryEventsInBothLanguages) {
  std::vector<std::string> logged;
  // The sink captures logged by reference, so the scope is declared after it and is destroyed
  // first.
  RetryNoticeScope scope(log_retry_notice([&](std::string message) { logged.push_back(std::move(message)); }));
  {
    UiLanguageScope english(kUiEnglish);
    notify_retry("Connecting over SFTP", 2);
  }
  // The English scope has ended, so this notice is worded in the thread's surrounding language,
  // which the test expects to be Russian.
  notify_retry("Подключение по SFTP", 3);
  // Must hold before the two entries are indexed.
  ASSERT_EQ(logged.size(), 2U);
  EXPECT_EQ(logged[0], "Connecting over SFTP · retry 2/3");
  EXPECT_EQ(logged[1], "Подключение по SFTP: повторная попытка 3/3");
}

TEST(RetryNoticeTest, ScopePutsThePreviousSinkBack) {
  std::vector<unsigned> outer;
  std::vector<unsigned> inner;
  RetryNoticeScope outer_scope([&](std::string_view, unsigned n) { outer.push_back(n); });
  {
    RetryNoticeScope inner_scope([&](std::string_view, unsigned n) { inner.push_back(n); });
    notify_retry("x", 2);
  }
  notify_retry("x", 3);
  // The braces make a list of one element with the value 2, not two elements: the inner sink saw
  // just the first notice, and the outer one just the second.
  EXPECT_EQ(inner, std::vector<unsigned>{2});
  EXPECT_EQ(outer, std::vector<unsigned>{3});
}

}  // namespace
}  // namespace moor

/*
 * Pins down the contract of the base kit by its visible results: error propagation, error chains
 * and their printed layout, wall-clock stamps, bilingual texts, template filling, thread names and
 * the escaping of shown names. Small helpers at the top feed the propagation and language tests,
 * while the other tests build their values inline. Texts are mostly compared whole, so a change of
 * wording, spacing or numbering fails here. Clocks and languages are installed through scopes, so
 * thread-local state does not leak into the next test on the same thread.
 */
#include <pthread.h>

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "moor-core/base/clock.h"
#include "moor-core/base/error.h"
#include "moor-core/base/result.h"
#include "moor-core/base/text_pair.h"
#include "moor-core/base/thread_name.h"
#include "moor-core/base/ui_language.h"
#include "moor-core/base/utf8.h"
#include "moor-core/testing/error_matchers.h"
#include "moor-core/testing/fake_clock.h"

namespace moor {
namespace {

constexpr TextPair kGreeting{"Привет, {name}: {}", "Hello, {name}: {}"};

// The leaf that can fail: '7' gives 7 by subtracting '0', while 'x' lies above '9' and gives
// InvalidInput.
Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return Error(ErrorKind::InvalidInput, "not a digit");
  return c - '0';
}

// TRY either unwraps the digit or returns the leaf's error from here at once, so "1x3" stops at
// 'x' and the 3 is never parsed. An empty string sums to 0.
Result<int> sum_digits(std::string_view s) {
  int total = 0;
  for (char c : s) total += TRY(parse_digit(c));
  return total;
}

// Compares with 0 rather than 1 because -3 % 2 is -1 in C++, so negative odd numbers are caught
// too.
Result<void> check_even(int v) {
  if (v % 2 != 0) return Error("odd");
  return ok();
}

// Covers TRY as a bare statement on a Result<void>, where there is no value to take; 7 leaves with
// "odd" before the division.
Result<int> half_even(int v) {
  TRY(check_even(v));
  return v / 2;
}

TEST(ResultTest, TryPropagatesTheFirstErrorAndYieldsValues) {
  EXPECT_EQ(*sum_digits("123"), 6);
  Result<int> bad = sum_digits("1x3");
  // ASSERT stops the test here, since the next lines read error(), which only makes sense for a
  // failed result.
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind(), ErrorKind::InvalidInput);
  EXPECT_EQ(bad.error().text(), "not a digit");
  EXPECT_EQ(*half_even(8), 4);
  EXPECT_EQ(half_even(7).error().text(), "odd");
}

TEST(ErrorTest, ReportFollowsTheCausedByLayout) {
  Error root(ErrorKind::NotFound, "root");
  EXPECT_EQ(root.report(), "root");
  Error one = root.context("outer");
  // A lone cause is printed without a number; with two or more, as below, they are numbered from
  // 0, outermost first.
  EXPECT_EQ(one.report(), "outer\n\nCaused by:\n    root");
  Error two = one.context("top");
  EXPECT_EQ(two.report(), "top\n\nCaused by:\n    0: outer\n    1: root");
  EXPECT_EQ(two.chain_text(), "top: outer: root");
  // The kind is found two levels down, in the root that `one` wraps and `two` wraps again.
  EXPECT_TRUE(two.chain_has(ErrorKind::NotFound));
  EXPECT_FALSE(two.chain_has(ErrorKind::Cancelled));
}

// A Transport marker repeats its wrapped error's text; shown, it stands once.
TEST(ErrorTest, ATransportMarkerShowsItsWrappedTextOnce) {
  const Error refused(ErrorKind::ConnectionRefused, "Connection refused (os error 111)");
  const Error marked = refused.context(refused.text(), ErrorKind::Transport);
  EXPECT_EQ(marked.chain_text(), "Connection refused (os error 111)");
  EXPECT_EQ(marked.report(), "Connection refused (os error 111)");
  const Error step = marked.context("Could not connect");
  EXPECT_EQ(step.chain_text(), "Could not connect: Connection refused (os error 111)");
  EXPECT_EQ(step.report(), "Could not connect\n\nCaused by:\n    Connection refused (os error 111)");
  // Printing the repeated text once must not drop the marker itself: its kind is still found in
  // the chain.
  EXPECT_TRUE(step.chain_has(ErrorKind::Transport));
  // A marker with a text of its own is shown like any other error.
  const Error own = refused.context("Name lookup or connection timed out", ErrorKind::Transport);
  EXPECT_EQ(own.chain_text(), "Name lookup or connection timed out: Connection refused (os error 111)");
}

TEST(ErrorTest, ErrnoGivesKindCodeAndSystemText) {
  Error e = Error::from_errno(ENOSPC);
  EXPECT_EQ(e.kind(), ErrorKind::StorageFull);
  EXPECT_EQ(e.os_code(), ENOSPC);
  // 28 is the Linux number of ENOSPC and the words are the C library's, so this expectation is
  // tied to the platform.
  EXPECT_EQ(e.text(), "No space left on device (os error 28)");
  EXPECT_EQ(Error::from_errno(EDQUOT).kind(), ErrorKind::StorageFull);
}

TEST(ErrorTest, ReasonsAreAskedThroughTheChainNotTheText) {
  using testing::FailsWith;
  using testing::HasReason;
  using ::testing::HasSubstr;
  using ::testing::Not;
  // The same text without the reason is not that failure.
  const Error plain(ErrorKind::Message, "Source shrank while reading a");
  const Error shrank =
      Error(ErrorKind::UnexpectedEof, "Source shrank while reading a").set_reason(ErrorReason::SourceShrank);
  EXPECT_THAT(plain, Not(HasReason(ErrorReason::SourceShrank)));
  EXPECT_THAT(shrank.context("Could not copy a").context("Backup failed"), HasReason(ErrorReason::SourceShrank));
  // reason() answers for the outer error alone, while the matcher above searches the whole chain,
  // so the two differ for the same value.
  EXPECT_EQ(shrank.context("Could not copy a").reason(), ErrorReason::None);

  // The disk-full reason follows the system code wherever it was set.
  EXPECT_THAT(Error::from_errno(EDQUOT).context("write"), HasReason(ErrorReason::DiskFull));
  // The kind says nothing about disk space here; the ENOSPC code alone brings the reason.
  EXPECT_THAT(Error(ErrorKind::Database, "full").set_os_code(ENOSPC), HasReason(ErrorReason::DiskFull));
  // Having some system code is not enough: EIO must not count as a full disk.
  EXPECT_THAT(Error::from_errno(EIO), Not(HasReason(ErrorReason::DiskFull)));

  const Result<int> failed = Error(ErrorKind::NotFound, "No such project");
  EXPECT_THAT(failed, FailsWith(ErrorKind::NotFound, HasSubstr("project")));
  // The text fits but the kind does not, so the matcher has to require both.
  EXPECT_THAT(failed, Not(FailsWith(ErrorKind::InvalidData, HasSubstr("project"))));
  EXPECT_THAT(Result<int>(3), Not(FailsWith(ErrorKind::NotFound, HasSubstr("project"))));
  // A success must not pass as a failure whose reason is None.
  EXPECT_THAT(Result<int>(3), Not(HasReason(ErrorReason::None)));
}

TEST(ErrorTest, ALibraryCodeIsReadOnlyWithItsLibrary) {
  // -7 is both a libssh2 session code and, here, an SFTP status: they never meet.
  const Error sftp = Error(ErrorKind::Sftp, "SFTP status").set_library_code(CodeLibrary::Sftp, -7);
  EXPECT_EQ(sftp.code_of(CodeLibrary::Sftp), -7);
  EXPECT_EQ(sftp.code_of(CodeLibrary::Libssh2), std::nullopt);
  EXPECT_EQ(sftp.library_code(), (LibraryCode{CodeLibrary::Sftp, -7}));
  // The code belongs to the error that carries it, not to the errors around it.
  EXPECT_EQ(sftp.context("Reading a").library_code(), std::nullopt);
  // An errno does not count as a library code, so nothing is reported for it here.
  EXPECT_EQ(Error::from_errno(ENOENT).library_code(), std::nullopt);
}

TEST(ErrorTest, TransienceFollowsTheKindUntilTheOwnerSetsIt) {
  EXPECT_TRUE(Error::from_errno(ECONNRESET).transient());
  EXPECT_TRUE(Error(ErrorKind::Transport, "x").transient());
  EXPECT_FALSE(Error(ErrorKind::Curl, "x").transient());
  EXPECT_FALSE(Error::cancelled().transient());
  // The value set by the owner is what transient() returns, and it belongs to this one error, as
  // the next case shows.
  EXPECT_TRUE(Error(ErrorKind::Ssh, "x").set_transient(true).transient());
  // Context gets its own kind's answer; the cause keeps the owner's.
  const Error marked = Error(ErrorKind::Ssh, "x").set_transient(true).context("Reading a");
  EXPECT_FALSE(marked.transient());
  EXPECT_TRUE(marked.cause()->transient());
}

TEST(WallClockTest, UnixSecondsRefuseAClockBefore1970) {
  using namespace std::chrono;
  // The 999 ms must be cut off, not rounded up. The clock is declared before the scope so that it
  // is destroyed after it.
  testing::FakeWallClock clock(WallInstant(seconds(1'700'000'000) + milliseconds(999)));
  WallClockScope scope(clock);
  Result<std::uint64_t> now = wall_unix_seconds();
  ASSERT_TRUE(now);
  EXPECT_EQ(*now, std::uint64_t{1'700'000'000});
  // The scope keeps pointing at this clock, so the new time counts without installing it again.
  clock.set(WallInstant(-seconds(1)));
  Result<std::uint64_t> before = wall_unix_seconds();
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error().kind(), ErrorKind::InvalidData);
  EXPECT_EQ(before.error().text(), "The system clock is set before 1970");
}

TEST(UiLanguageTest, PairsFollowTheThreadFlagAndScopesRestoreIt) {
  // Relies on Russian being the flag of a thread that has set nothing; English left behind by
  // another test would fail this line.
  EXPECT_EQ(current_ui_language(), kUiRussian);
  EXPECT_EQ(Error::cancelled().text(), "Копирование остановлено пользователем");
  {
    UiLanguageScope scope(kUiEnglish);
    EXPECT_EQ(Error::cancelled().text(), "The user stopped the backup");
    // Mixes both argument forms: "Ann" fills the named {name} and "42" the bare {}.
    EXPECT_EQ(format_text(kGreeting, {{"name", "Ann"}, "42"}), "Hello, Ann: 42");
    // Another thread keeps its own flag.
    std::thread([] { EXPECT_EQ(current_ui_language(), kUiRussian); }).join();
  }
  EXPECT_EQ(current_ui_language(), kUiRussian);
  // The language is chosen at the moment of the call, so the same constant gives Russian once the
  // scope has ended.
  EXPECT_EQ(format_text(kGreeting, {{"name", "Аня"}, "42"}), "Привет, Аня: 42");
  {
    UiLanguageScope other(7);  // any value other than 0 means English
    EXPECT_EQ(kGreeting.text(), kGreeting.en);
  }
}

TEST(TextTemplateTest, FillsPlaceholdersInOrderAndKeepsUnknownOnes) {
  struct Case {
    const char* name;
    std::string_view templ;
    std::string expect;
  };
  // Every template gets the same two arguments, a and b. A spare argument is ignored, escaped
  // braces use none up, and a third {} stays in the text.
  const Case cases[] = {
      {"positional", "{} of {}", "a of b"},    {"format spec ignored", "{:.1} MB", "a MB"},
      {"escaped braces", "{{x}} {}", "{x} a"}, {"missing argument kept", "{} {} {}", "a b {}"},
      {"unterminated", "a {", "a {"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fill_template(c.templ, {"a", "b"}), c.expect);
  }
  // The name is the part before the colon, so "{error:#}" still finds the argument "error".
  EXPECT_EQ(fill_template("{error:#}!", {{"error", "boom"}}), "boom!");
}

// Linux allows a thread name 16 bytes including the closing NUL, which leaves 15.
TEST(ThreadNameTest, LongNamesAreCutTo15BytesOnACharacterBoundary) {
  EXPECT_EQ(thread_name_prefix("quillmoor-socket-deadline"), "quillmoor-socke");
  EXPECT_EQ(thread_name_prefix("quillmoor-dns"), "quillmoor-dns");
  // Fourteen ASCII letters and a two-byte Cyrillic one make 16 bytes; a cut at 15 would split the
  // last letter, so it goes whole.
  EXPECT_EQ(thread_name_prefix("abcdefghijklmnя"), "abcdefghijklmn");
  // Runs on a thread of its own so that the test runner's thread keeps its name.
  std::thread([] {
    EXPECT_EQ(set_thread_name("quillmoor-operation"), "quillmoor-opera");
    char buffer[32] = {};
    // Reads the name back from the system, which proves that it was really set and not just
    // returned.
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "quillmoor-opera");
  }).join();
}

TEST(ShownNameTest, ControlsAndBrokenBytesAreEscapedAndNothingIsCut) {
  struct Case {
    const char* name;
    // A std::string carries its length, 13 in the NUL case, where a plain literal would end at the
    // NUL.
    std::string raw;
    std::string_view shown;
  };
  const Case cases[] = {
      {"plain", "files/Отчёт 2024 (final).txt", "files/Отчёт 2024 (final).txt"},
      {"line feed and escape", "files/a\nb\x1b[31m", R"(files/a\nb\x1b[31m)"},
      {"inner NUL", std::string("files/a\0/../b", 13), R"(files/a\x00/../b)"},
      {"carriage return and tab", "a\rb\tc", R"(a\rb\tc)"},
      {"unit separator and DEL", "a\x1f\x7f", R"(a\x1f\x7f)"},
      {"C1 controls", "a\u0085b\u009b", R"(a\u{85}b\u{9b})"},
      {"first character past C1", "\u00a0", "\u00a0"},
      {"stray and cut-short bytes",
       "a\xff"
       "b\xe2\x82",
       R"(a\xffb\xe2\x82)"},
      {"backslash kept", "a\\b", "a\\b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown_name(c.raw), c.shown);
  }
}

}  // namespace
}  // namespace moor

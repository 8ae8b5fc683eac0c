// Replies no real server gives, from the project's scripted FTP server:
// silence after the greeting, a drive-letter PWD, a PASV reply naming
// another host, and LIST output with totals, dot entries, devices, MS-DOS
// lines, unknown types, hostile names, deep trees and long lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/ftp/ftp_connection.h"
#include "moor-core/ftp/ftp_listing.h"
#include "moor-core/ftp/ftp_test_support.h"
#include "moor-core/retry/retry_notice.h"
#include "moor-core/testing/ftp_peer.h"
#include "moor-core/testing/loopback_tcp.h"
#include "moor-core/transfer/transfer_event_sink.h"

namespace moor::ftp {
namespace {

using moor::testing::ScriptedFtpPeer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Unix-style listing line whose fixed part has the same length for every one-digit size. The
// line-length tests rely on that: they measure file_line("") with the default size 3 and then
// build lines with size 3 or 1. A longer size would shift the computed edge.
std::string file_line(std::string_view name, std::uint64_t size = 3) {
  return "-rw-r--r--    1 0        0        " + std::to_string(size) + " Dec  7 12:17 " + std::string(name);
}
std::string folder_line(std::string_view name) {
  return "drwxr-xr-x    2 0        0            4096 Dec  7 12:17 " + std::string(name);
}

// A JSON string literal of plain ASCII text.
std::string json_text(std::string_view text) {
  // Escapes only the quote and the backslash, so a\b becomes "a\\b". A control character would
  // pass through unescaped and make the scenario invalid JSON, which is why callers must keep to
  // plain text.
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Builds the object that scenarios place under "listings": each folder path maps to the array of
// raw LIST lines for that folder. One folder "/" with the single line x gives {"/":["x"]}. Folders
// keep the order given, and a path listed twice would appear as two keys, not as one merged array.
std::string listing_json(const std::vector<std::pair<std::string, std::vector<std::string>>>& folders) {
  std::string out = "{";
  for (const auto& [folder, lines] : folders) {
    // A length above 1 means that a folder already follows the opening brace, so a comma is due.
    if (out.size() > 1) out += ",";
    out += json_text(folder) + ":[";
    for (std::size_t i = 0; i < lines.size(); ++i) out += std::string(i ? "," : "") + json_text(lines[i]);
    out += "]";
  }
  return out + "}";
}

class ScriptedTest : public ::testing::Test {
 protected:
  // Goes through the same checked entry point for each test, with the host pinned to loopback
  // where the peer listens. The default limits apply unless a test passes shorter ones.
  Result<FtpConnection> open(const ScriptedFtpPeer& peer, FtpLimits limits = {}) {
    SourceConfig settings = test::ftp_settings(SourceKind::Ftp, peer.port());
    settings.host = "127.0.0.1";
    return open_ftp_source_checked(settings, m_password, limits);
  }
  // Runs one scenario from sign-in to finished listing. The connection is declared after the peer,
  // so it is destroyed first and can still talk to a running server while it closes.
  Result<snapshot::SourceListing> list(const std::string& scenario) {
    ScriptedFtpPeer peer(scenario);
    if (!peer.started()) return Error("scripted FTP peer did not start");
    FtpConnection connection = TRY(open(peer));
    return list_ftp_source(connection);
  }

  // The tests compare literal English messages, so the language is fixed before each test body
  // runs.
  UiLanguageScope m_english{kUiEnglish};
  SecretBuffer m_password{std::string_view("pw")};
};

// The server greets and then never answers USER, so sign-in can only end through the step limit.
// The first half goes through the retrying open, the second calls connect_ftp directly to see the
// error of a single attempt.
TEST_F(ScriptedTest, ASilentServerFailsSignInWithARetryableCause) {
  ScriptedFtpPeer peer(R"({"silent_after_greeting": true})");
  MOOR_REQUIRE(test::ftp_peer_ready(peer), "FTP test peer did not start");
  const FtpLimits short_steps{std::chrono::milliseconds(300)};
  CancelTokenPtr token = CancelToken::create();
  // The token must be current before open runs; otherwise the request_cancel made in the notice
  // callback would not reach the retry loop.
  CancelScope scope(token);
  std::vector<unsigned> notices;
  // The callback receives the number of the attempt about to start, so the first failure reports
  // 2. Cancelling here stops the loop before that second attempt.
  RetryNoticeScope on_retry([&](std::string_view, unsigned attempt) {
    notices.push_back(attempt);
    token->request_cancel();  // one failed attempt is enough to see
  });
  Result<FtpConnection> opened = open(peer, short_steps);
  ASSERT_FALSE(opened);
  EXPECT_TRUE(is_cancelled_error(opened.error()));
  EXPECT_EQ(notices, std::vector<unsigned>{2});
  EXPECT_THAT(peer.commands(), HasSubstr("USER tester"));
  // PASS is sent only after a 331 reply to USER, so its absence shows that the attempt stopped
  // while waiting for that reply.
  EXPECT_THAT(peer.commands(), ::testing::Not(HasSubstr("PASS")));

  // The same failure without the Stop: the text and its retryable cause.
  CancelScope fresh(CancelToken::create());
  // The new scope above is needed because the first token stays cancelled and would end this call
  // too early. The null address list makes connect_ftp look up the host itself.
  Result<FtpSessionPtr> session =
      connect_ftp(test::ftp_settings(SourceKind::Ftp, peer.port()), m_password, nullptr, short_steps);
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().text(), "FTP/FTPS sign-in failed");
  EXPECT_TRUE(is_retryable(session.error()));
}

// A root such as C:/site is a settled answer that a second sign-in would not change, so the error
// must come back after one attempt.
TEST_F(ScriptedTest, ADriveLetterRootIsRefusedWithoutRetry) {
  ScriptedFtpPeer peer(R"({"pwd": "C:/site"})");
  MOOR_REQUIRE(test::ftp_peer_ready(peer), "FTP test peer did not start");
  Result<FtpConnection> opened = open(peer);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().text(), "The FTP folder must use an absolute path without ..");
  const std::string commands = peer.commands();
  // Equal first and last positions mean that USER does not occur twice in the command log.
  EXPECT_EQ(commands.find("USER"), commands.rfind("USER"));  // one attempt only
}

// The PASV reply names a host other than the peer. The listing can only arrive if the client takes
// the port from the reply and keeps the address of its control connection.
TEST_F(ScriptedTest, DataConnectionsGoToTheControlPeerWhateverPasvNames) {
  ScriptedFtpPeer peer(R"({"pasv_host": "10,9,8,7", "listings": )" + listing_json({{"/", {file_line("a.txt")}}}) +
                       "}");
  MOOR_REQUIRE(test::ftp_peer_ready(peer), "FTP test peer did not start");
  Result<FtpConnection> opened = open(peer);
  ASSERT_TRUE(opened) << opened.error().report();
  Result<snapshot::SourceListing> listing = list_ftp_source(*opened);
  ASSERT_TRUE(listing) << listing.error().report();
  EXPECT_EQ(listing->files.size(), 1u);
}

TEST_F(ScriptedTest, ListingSkipsTotalsAndDotsAndExcludesLinksAndDevices) {
  std::vector<Event> events;
  // Collects the events sent during the listing; the scope must be open before list runs.
  TransferSinkScope sink([&](const Event& e) { events.push_back(e); });
  const std::string scenario = R"({"listings": )" +
                               listing_json({{"/",
                                              {"total 12", folder_line("."), folder_line(".."), file_line("a.txt", 5),
                                               "brw-rw----    1 0        6          8, 0 Dec  7 12:17 sda",
                                               "lrwxrwxrwx    1 0        0               5 Dec 17 12:17 up -> ..",
                                               "12-17-26  12:00PM       <DIR>          dos"}},
                                             {"/dos", {"12-17-26  12:00PM              1234 report.pdf"}}}) +
                               "}";
  Result<snapshot::SourceListing> listing = list(scenario);
  ASSERT_TRUE(listing) << listing.error().report();
  // Seven root lines lead to one root file. The total line and the two dot entries vanish, sda and
  // up are excluded, and dos is entered and yields the second file, whose path is kept as separate
  // parts.
  ASSERT_EQ(listing->files.size(), 2u);
  EXPECT_EQ(listing->files[0], (snapshot::SourceFile{{"a.txt"}, 5, 0}));
  EXPECT_EQ(listing->files[1], (snapshot::SourceFile{{"dos", "report.pdf"}, 1234, 0}));
  EXPECT_THAT(listing->excluded, ElementsAre("sda", "up"));
  // Exactly two events also proves that the total line and the dot entries are dropped without a
  // report.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].reason, "Special FTP file");
  EXPECT_EQ(events[1].reason, "Symbolic link");
}

TEST_F(ScriptedTest, ListingRefusals) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::vector<std::string>>> listings;
    // Text expected anywhere in the error chain, since some refusals are wrapped in an outer
    // message.
    const char* chain;
  };
  const std::string long_name(16384 - 2 - file_line("").size() + 1, 'n');  // one byte past the limit
  // The size cases separate two checks: 107374182400 is exactly 100 * 1024^3, so one more byte
  // passes the limit, while UINT64_MAX + 1 would wrap to 0 and has to be caught as an overflow
  // with its own message.
  const Case cases[] = {
      {"unknown type letter",
       {{"/", {file_line("a"), "nrw-r--r--    1 0        0               6 Dec  7 12:17 odd"}}},
       "The backup was not saved: Unsupported FTP LIST format: Not a Unix or MS-DOS listing line"},
      {"backslash in a folder name", {{"/", {folder_line("a\\b")}}}, "Invalid FTP file name"},
      {"letter case",
       {{"/", {file_line("Readme.txt"), file_line("README.TXT")}}},
       "Some FTP file names differ only in letter case"},
      {"no files",
       {{"/", {"total 0", folder_line("."), folder_line("empty")}}},
       "The FTP folder contains no regular files"},
      {"size sum past 100 GiB",
       {{"/", {file_line("a", 107374182400), file_line("b", 1)}}},
       "Backup size limit is 100 GiB"},
      {"size sum overflow", {{"/", {file_line("a", UINT64_MAX), file_line("b", 1)}}}, "The FTP backup is too large"},
      {"line of 16385 bytes", {{"/", {file_line(long_name)}}}, "Remote directory entry is too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<snapshot::SourceListing> listing = list(R"({"listings": )" + listing_json(c.listings) + "}");
    ASSERT_FALSE(listing);
    EXPECT_THAT(listing.error().chain_text(), HasSubstr(c.chain));
    // The same listing would fail again, so none of these errors may invite a retry.
    EXPECT_FALSE(is_retryable(listing.error()));
  }
}

TEST_F(ScriptedTest, ListingLimitsAtTheirEdges) {
  // 100 GiB exactly; a line of exactly 16384 bytes with its CR LF.
  const std::string name(16384 - 2 - file_line("").size(), 'n');
  Result<snapshot::SourceListing> edge =
      list(R"({"listings": )" + listing_json({{"/", {file_line("a", 107374182399), file_line(name, 1)}}}) + "}");
  ASSERT_TRUE(edge) << edge.error().report();
  EXPECT_EQ(edge->files.size(), 2u);

  // 64 folder levels list; 65 fail.
  for (unsigned depth : {64u, 65u}) {
    SCOPED_TRACE(depth);
    std::vector<std::pair<std::string, std::vector<std::string>>> folders;
    std::string path = "/";
    // Each level lists a single folder d, which gives the chain /, /d, /d/d and so on; the file
    // sits below the last one.
    for (unsigned level = 0; level < depth; ++level) {
      folders.push_back({path, {folder_line("d")}});
      // The root already ends in a slash, so adding another would make //d, a key that no longer
      // matches the folder path /d.
      path += (path == "/" ? "" : "/") + std::string("d");
    }
    folders.push_back({path, {file_line("deep.txt")}});
    Result<snapshot::SourceListing> listing = list(R"({"listings": )" + listing_json(folders) + "}");
    if (depth == 64) {
      ASSERT_TRUE(listing) << listing.error().report();
      // 64 folder names plus the file name make 65 path parts.
      EXPECT_EQ(listing->files.at(0).relative_path.size(), 65u);
    } else {
      ASSERT_FALSE(listing);
      EXPECT_EQ(listing.error().text(), "The FTP directory depth limit was exceeded");
    }
  }
}

TEST_F(ScriptedTest, AnAbortedTransferIsRetriedAndAClosedQuitIsNoFailure) {
  ScriptedFtpPeer peer(R"({"quit_closes": true, "abort_once": ["/a.txt"],
                           "files": {"/a.txt": "0123456789abcdef"}, "listings": )" +
                       listing_json({{"/", {file_line("a.txt", 16)}}}) + "}");
  MOOR_REQUIRE(test::ftp_peer_ready(peer), "FTP test peer did not start");
  Result<FtpConnection> opened = open(peer);
  ASSERT_TRUE(opened) << opened.error().report();
  FtpSnapshotSource source(std::move(opened).value());
  moor::testing::TempDir archives("moor-ftp-archives-");
  std::vector<unsigned> notices;
  // Installed after sign-in, so the single notice expected below belongs to the transfer.
  RetryNoticeScope on_retry([&](std::string_view, unsigned attempt) { notices.push_back(attempt); });
  // The wait function returns at once, so the retry after the aborted transfer costs no real
  // delay.
  Result<snapshot::StagedArchive> staged =
      test::assemble_ftp(source, archives.path(), RetryPolicy([](std::chrono::milliseconds) { return ok(); }));
  ASSERT_TRUE(staged) << staged.error().report();
  EXPECT_EQ(notices, std::vector<unsigned>{2});
  ASSERT_EQ(staged->manifest.files.size(), 1u);
  EXPECT_EQ(staged->manifest.files[0].size, 16u);
  // The server closes instead of answering QUIT, yet the archive above was staged: a lost goodbye
  // must not undo a finished backup.
  EXPECT_THAT(peer.commands(), HasSubstr("QUIT"));
}

}  // namespace
}  // namespace moor::ftp

namespace moor::ftp {
namespace {

// The editor's check connects once, whatever the outcome: PWD and QUIT in
// one step, no second attempt after a failure.
TEST(FtpConnectionCheckTest, EachStepRunsOnceWithPwdAndQuit) {
  UiLanguageScope english(kUiEnglish);
  const SecretBuffer password{std::string_view("pw")};
  struct Case {
    const char* name;
    const char* scenario;
    bool passes;
  };
  // The drive-letter answer passes here although opening a source refuses such a root, because
  // this check only needs PWD to succeed.
  const Case cases[] = {
      {"plain server", "{}", true},
      {"PWD answer is not examined", R"({"pwd": "C:/x"})", true},
      {"QUIT left unanswered fails without a retry", R"({"quit_closes": true})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedFtpPeer peer(c.scenario);
    MOOR_REQUIRE(test::ftp_peer_ready(peer), "FTP test peer did not start");
    SourceConfig settings = test::ftp_settings(SourceKind::Ftp, peer.port());
    settings.host = "127.0.0.1";
    std::vector<unsigned> notices;
    RetryNoticeScope on_retry([&](std::string_view, unsigned attempt) { notices.push_back(attempt); });
    const Result<void> checked = check_ftp_connection(settings, password);
    EXPECT_EQ(checked.has_value(), c.passes) << (checked ? "" : checked.error().report());
    EXPECT_TRUE(notices.empty());
    // The exact log fixes both order and count, so a repeated sign-in would show up as extra
    // lines. QUIT is logged even when the server closes without a reply, and the password appears
    // masked.
    EXPECT_EQ(peer.commands(), "USER tester\nPASS ***\nTYPE I\nCWD /\nPWD\nQUIT\n");
  }
  // Nothing listens on this port. Getting the plaintext message and not a connection error shows
  // that the settings are refused before any connect.
  SourceConfig plaintext = test::ftp_settings(SourceKind::Ftp, moor::testing::unused_loopback_port());
  plaintext.ftp.allow_insecure = false;
  EXPECT_EQ(check_ftp_connection(plaintext, password).error().text(),
            "FTP sends the password and files in plaintext. Allow it in the project options or select FTPS");
}

}  // namespace
}  // namespace moor::ftp

// FTP and FTPS against pyftpdlib (named owners, zero-padded days) with the
// faults a real server can show: a wrong password, no MDTM, a file that
// grows, shrinks or is rewritten while it is read, and a Stop between
// connection attempts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <map>

#include "moor-core/base/ui_language.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/crypto/sha256.h"
#include "moor-core/ftp/ftp_connection.h"
#include "moor-core/ftp/ftp_lane.h"
#include "moor-core/ftp/ftp_listing.h"
#include "moor-core/ftp/ftp_test_support.h"
#include "moor-core/retry/retry_notice.h"
#include "moor-core/testing/free_port.h"
#include "moor-core/testing/ftp_peer.h"

namespace moor::ftp {
namespace {

using moor::testing::PyftpdlibPeer;
using moor::testing::TempDir;
using moor::testing::write_file;
using ::testing::HasSubstr;

// Retries without waiting, remembering the attempts announced.
struct QuickRetry {
  // Declared before the scope, so it is destroyed after the callback that writes into it.
  std::vector<unsigned> notices;
  RetryNoticeScope scope{[this](std::string_view, unsigned attempt) { notices.push_back(attempt); }};
  // The wait function returns at once. Only code that is handed this policy skips the waits;
  // open_ftp_source builds its own.
  RetryPolicy policy{[](std::chrono::milliseconds) { return ok(); }};
};

// Holds what the tests share: the archive folder, the password and the language. The peer is
// started by each test, because its fault switches differ.
class FaultsTest : public ::testing::Test {
 protected:
  // Runs a whole backup: open the source, then assemble the archive. The policy applies to the
  // assembly alone, as the opening step takes none.
  Result<snapshot::StagedArchive> backup(PyftpdlibPeer& peer, bool tls, const RetryPolicy& policy = RetryPolicy()) {
    SourceConfig settings = test::ftp_settings(tls ? SourceKind::Ftps : SourceKind::Ftp, peer.port(), "tester",
                                               tls ? peer.ca_file().string() : "");
    Result<FtpConnection> opened = open_ftp_source_checked(settings, m_password);
    if (!opened) return std::move(opened).error();
    FtpSnapshotSource source(std::move(opened).value());
    return test::assemble_ftp(source, m_archives.path(), policy);
  }

  // Keyed by path, so the checks do not depend on the order of files in the manifest.
  static std::map<std::string, FileRecord> by_path(const snapshot::StagedArchive& staged) {
    std::map<std::string, FileRecord> out;
    for (const FileRecord& f : staged.manifest.files) out[f.path] = f;
    return out;
  }

  // Pins the language, since the tests compare error texts word for word.
  UiLanguageScope m_english{kUiEnglish};
  SecretBuffer m_password{std::string_view("secret")};
  TempDir m_archives{"moor-ftp-archives-"};
};

TEST_F(FaultsTest, FtpsWithNamedOwnersAndNoMdtmUsesTheDownloadTime) {
  PyftpdlibPeer peer(true, {"--no-mdtm"});
  MOOR_REQUIRE(test::ftp_peer_ready(peer), "FTP test peer did not start");
  write_file(peer.data_dir() / "one.txt", "one");
  write_file(peer.data_dir() / "dir/two.txt", std::string(100000, '2'));
  // Cut to whole seconds just as the lane cuts its own clock, so a download within the same second
  // still satisfies the >= below.
  const auto before =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  Result<snapshot::StagedArchive> staged = backup(peer, true);
  ASSERT_TRUE(staged) << staged.error().report() << peer.log();
  auto files = by_path(*staged);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files["dir/two.txt"].sha256, crypto::sha256_hex(std::string(100000, '2')));
  // With no MDTM answer the lane records its clock at the start of the retrieval, which cannot lie
  // before the moment noted above.
  EXPECT_GE(files["one.txt"].modified, static_cast<std::uint64_t>(before));
}

TEST_F(FaultsTest, PlainFtpSignsInWithThePasswordAndRefusesAWrongOne) {
  PyftpdlibPeer peer(false);
  MOOR_REQUIRE(test::ftp_peer_ready(peer), "FTP test peer did not start");
  write_file(peer.data_dir() / "f.txt", "plain");
  Result<snapshot::StagedArchive> staged = backup(peer, false);
  ASSERT_TRUE(staged) << staged.error().report() << peer.log();
  EXPECT_EQ(by_path(*staged)["f.txt"].sha256, crypto::sha256_hex("plain"));

  // Here only the notices are used: they show whether the policy inside open_ftp_source announced
  // another attempt.
  QuickRetry retry;
  // The same peer has just accepted the right password, so the refusal can only come from this
  // change.
  m_password = SecretBuffer(std::string_view("wrong"));
  Result<FtpConnection> refused =
      open_ftp_source_checked(test::ftp_settings(SourceKind::Ftp, peer.port()), m_password);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "FTP/FTPS sign-in failed");
  // The reply code sits deeper in the cause chain, under the sign-in text checked above.
  EXPECT_THAT(refused.error().chain_text(), HasSubstr("530"));
  EXPECT_TRUE(retry.notices.empty());  // a refused sign-in is final
}

// The two texts come from different checks: "grew" from read_transfer, once the count passes the
// listed size, and "changed during the backup" from the second MDTM in finish, after count and
// size have both agreed.
TEST_F(FaultsTest, ChangesDuringTheTransferFailTheFile) {
  struct Case {
    const char* fault;
    const char* error;
  };
  for (const Case& c : {Case{"--grow-on-retr", "The FTP file grew during the backup"},
                        Case{"--touch-on-retr", "The FTP file changed during the backup"}}) {
    SCOPED_TRACE(c.fault);
    PyftpdlibPeer peer(false, {c.fault});
    MOOR_REQUIRE(test::ftp_peer_ready(peer), "FTP test peer did not start");
    write_file(peer.data_dir() / "fault-data.bin", std::string(200000, 'd'));
    QuickRetry retry;
    Result<snapshot::StagedArchive> staged = backup(peer, false, retry.policy);
    ASSERT_FALSE(staged);
    // Searches the whole chain, because the assembly may add its own context around the lane's
    // error.
    EXPECT_THAT(staged.error().chain_text(), HasSubstr(c.error));
    EXPECT_TRUE(retry.notices.empty());  // not worth another attempt
  }
}

// The first attempt expects the listed 1000 bytes and gets fewer, which finish reports as a
// retryable broken transfer. The second attempt must list again: with the old size of 1000,
// start_ftp_retrieval would refuse the file that now has 500.
TEST_F(FaultsTest, ATruncatedFileIsRetriedFromTheListing) {
  PyftpdlibPeer peer(false, {"--shrink-once"});
  MOOR_REQUIRE(test::ftp_peer_ready(peer), "FTP test peer did not start");
  write_file(peer.data_dir() / "fault-log.txt", std::string(1000, 'l'));
  write_file(peer.data_dir() / "other.txt", "other");
  QuickRetry retry;
  Result<snapshot::StagedArchive> staged = backup(peer, false, retry.policy);
  ASSERT_TRUE(staged) << staged.error().report() << peer.log();
  // One notice with the number 2: the first attempt is not announced, and the second succeeded.
  EXPECT_EQ(retry.notices, std::vector<unsigned>{2});
  EXPECT_EQ(by_path(*staged)["fault-log.txt"].size, 500u);  // listed afresh
}

TEST_F(FaultsTest, AStopBetweenConnectionAttemptsEndsWithCancelled) {
  moor::setup_process();
  // Nothing listens on this port, so the connection attempt fails in a way the retry rule repeats.
  const std::uint16_t closed = moor::testing::free_loopback_port();
  CancelTokenPtr token = CancelToken::create();
  // Set before the source is opened, because the code under test looks at the token of the calling
  // thread.
  CancelScope scope(token);
  unsigned attempts_announced = 0;
  RetryNoticeScope notices([&](std::string_view label, unsigned) {
    EXPECT_EQ(label, "FTP/FTPS");
    ++attempts_announced;
    // The notice comes after the first failure and before the next attempt, so the Stop lands
    // exactly between the two.
    token->request_cancel();
  });
  SourceConfig settings = test::ftp_settings(SourceKind::Ftp, closed);
  settings.host = "127.0.0.1";
  Result<FtpConnection> opened = open_ftp_source_checked(settings, m_password);
  ASSERT_FALSE(opened);
  // The result must be the cancellation, not the connection error that caused the retry.
  EXPECT_TRUE(is_cancelled_error(opened.error())) << opened.error().report();
  EXPECT_EQ(attempts_announced, 1u);
}

TEST_F(FaultsTest, ReadersAndChangeChecksUseFreshSessions) {
  PyftpdlibPeer peer(false);
  MOOR_REQUIRE(test::ftp_peer_ready(peer), "FTP test peer did not start");
  const std::string content(150000, 'r');
  const auto path = peer.data_dir() / "r.bin";
  write_file(path, content);
  // A fixed time in the past makes any later rewrite show a different one, with no need to sleep.
  const timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
  Result<FtpConnection> opened =
      open_ftp_source_checked(test::ftp_settings(SourceKind::Ftp, peer.port()), m_password);
  ASSERT_TRUE(opened) << opened.error().report();
  // The last value is the recorded modification time; 0 stands for none.
  const snapshot::SourceFile file{{"r.bin"}, content.size(), 0};

  Result<std::unique_ptr<snapshot::SourceFileReader>> reader = open_ftp_file_reader(*opened, file);
  ASSERT_TRUE(reader) << reader.error().report();
  std::string read;
  std::vector<std::byte> buffer(8192);
  // Ends at the full count, before a read has returned 0. The reader has therefore not seen the
  // end of the data, and finish below must find it and run the closing checks.
  while (read.size() < content.size()) {
    Result<std::size_t> got = (*reader)->read(buffer);
    ASSERT_TRUE(got && *got > 0);
    read.append(reinterpret_cast<const char*>(buffer.data()), *got);
  }
  ASSERT_TRUE((*reader)->finish());
  EXPECT_EQ(read, content);

  EXPECT_TRUE(*ftp_file_unchanged(*opened, file));  // no recorded time: size alone
  const snapshot::SourceFile timed{{"r.bin"}, content.size(), 1700000000};
  EXPECT_TRUE(*ftp_file_unchanged(*opened, timed));
  // The size stays at 150000, so only the time comparison can notice this rewrite.
  write_file(path, std::string(content.size(), 'R'));  // same size, new time
  EXPECT_FALSE(*ftp_file_unchanged(*opened, timed));
  write_file(path, "short");
  // No time is recorded here, so the answer rests on 5 bytes against 150000.
  EXPECT_FALSE(*ftp_file_unchanged(*opened, file));
}

TEST_F(FaultsTest, AStopEndsABlockedTransferAtOnce) {
  PyftpdlibPeer peer(false);
  MOOR_REQUIRE(test::ftp_peer_ready(peer), "FTP test peer did not start");
  // At 4 MiB against a 1 KiB buffer, most of the file is still to come when the Stop arrives.
  const std::string content(4 * 1024 * 1024, 's');
  write_file(peer.data_dir() / "s.bin", content);
  CancelTokenPtr token = CancelToken::create();
  CancelScope scope(token);
  Result<FtpConnection> opened =
      open_ftp_source_checked(test::ftp_settings(SourceKind::Ftp, peer.port()), m_password);
  ASSERT_TRUE(opened) << opened.error().report();
  Result<std::unique_ptr<snapshot::SourceFileReader>> reader =
      open_ftp_file_reader(*opened, snapshot::SourceFile{{"s.bin"}, content.size(), 0});
  ASSERT_TRUE(reader) << reader.error().report();
  std::vector<std::byte> buffer(1024);
  // Shows that the transfer is running before it is cancelled.
  ASSERT_TRUE((*reader)->read(buffer));
  token->request_cancel();
  Result<std::size_t> next = (*reader)->read(buffer);
  ASSERT_FALSE(next);
  // read passes the error of read_transfer on as it is; only failures of finish are wrapped, so
  // the cancellation stays recognisable.
  EXPECT_TRUE(is_cancelled_error(next.error()));
}

}  // namespace
}  // namespace moor::ftp

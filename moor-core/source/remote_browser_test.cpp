// Folder browsing against a real sshd and a real vsftpd; the deadline test
// freezes the server's session processes with SIGSTOP.
#include "moor-core/source/remote_browser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "moor-core/base/ui_language.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/ftp/ftp_test_support.h"
#include "moor-core/testing/ftp_peer.h"
#include "moor-core/testing/sshd_peer.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::source {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Every descendant of `pid` (by /proc/<pid>/task/<pid>/children).
std::vector<pid_t> descendants(pid_t pid) {
  // Parents come before their own children in the result, and `pid` itself is left out, so a
  // caller can freeze a server's sessions without its listening process.
  std::vector<pid_t> out;
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  pid_t child = 0;
  // The kernel file names direct children only, separated by spaces, hence the recursion. A
  // process that has already exited leaves the stream unopened and adds nothing.
  while (in >> child) {
    out.push_back(child);
    for (pid_t grandchild : descendants(child)) out.push_back(grandchild);
  }
  return out;
}

class SftpBrowserTest : public testing::SshdSuite<> {
 protected:
  static SourceConfig config() {
    // The root does not exist on the server, so each test that opens a browser with it also proves
    // that opening does not resolve the configured root.
    SourceConfig c = testing::sftp_source_of(sshd(), "/does/not/exist/yet");
    c.parallel_downloads = 1;
    return c;
  }

  UiLanguageScope m_english{kUiEnglish};
};

TEST_F(SftpBrowserTest, ListsOnlyRealSubfoldersWithUsableNamesSortedAndCanonical) {
  const fs::path root = sshd().data_dir() / "tree";
  // Linux accepts a backslash or a line feed in a name, so these folders really exist and must be
  // dropped by the cleaning. "alpha/inner" would show up if the listing went deeper than one
  // level.
  for (const char* name : {"zeta", "alpha", "Beta", "каталог", "back\\slash", "line\nfeed", "alpha/inner"}) {
    fs::create_directories(root / name);
  }
  testing::write_file(root / "file.txt", "x");
  // The link leads to a folder but is not one itself, so it must stay out of the listing.
  fs::create_symlink(root / "alpha", root / "link-to-folder");

  Result<RemoteBrowser> browser = open_folder_browser(config(), nullptr);
  ASSERT_TRUE(browser) << browser.error().report();
  // A path with "." and ".." comes back canonical.
  const std::string asked = root.string() + "/alpha/..";
  Result<RemoteFolderListing> listed = list_remote_subfolders(*browser, asked);
  ASSERT_TRUE(listed) << listed.error().report();
  EXPECT_EQ(listed->path, root.string());
  // Byte order puts "B" (0x42) before "a" (0x61), and the Cyrillic name, whose first byte is 0xD0,
  // after "z".
  EXPECT_THAT(listed->folders, ElementsAre("Beta", "alpha", "zeta", "каталог"));

  // Without a folder: the server's default folder, absolute.
  Result<RemoteFolderListing> home = list_remote_subfolders(*browser, std::nullopt);
  ASSERT_TRUE(home) << home.error().report();
  // The default folder depends on the account that runs the test, so only its being absolute can
  // be checked.
  EXPECT_EQ(home->path.front(), '/');

  // A missing folder fails, and the session stays usable afterwards.
  Result<RemoteFolderListing> missing = list_remote_subfolders(*browser, root.string() + "/nope");
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().chain_text(), HasSubstr("Could not read the SFTP folder"));
  EXPECT_TRUE(list_remote_subfolders(*browser, (root / "alpha").string()));
}

TEST_F(SftpBrowserTest, BadFolderTextsAreRefusedBeforeAnythingIsSent) {
  Result<RemoteBrowser> browser = open_folder_browser(config(), nullptr);
  ASSERT_TRUE(browser) << browser.error().report();
  // One text per rule: no leading slash, empty, a NUL inside (the length 4 keeps the bytes after
  // it), and 1 + 4096 = 4097 bytes, one over the limit.
  for (const std::string& bad :
       {std::string("relative"), std::string(), std::string("/a\0b", 4), "/" + std::string(4096, 'x')}) {
    Result<RemoteFolderListing> listed = list_remote_subfolders(*browser, bad);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().text(), "Choose a folder on the server or enter an absolute path");
  }
}

TEST_F(SftpBrowserTest, AStalledServerRunsIntoTheFolderDeadlineAndAStopEndsTheListing) {
  Result<RemoteBrowser> browser = open_folder_browser(config(), nullptr);
  ASSERT_TRUE(browser) << browser.error().report();
  // Collected after the sign-in, because the processes serving this connection do not exist before
  // it. An empty list would mean that nothing gets frozen below.
  const std::vector<pid_t> sessions = descendants(sshd().pid());
  ASSERT_FALSE(sessions.empty());
  // A stopped process keeps its sockets open, so the client meets silence rather than a closed
  // connection, and only the deadline can end the wait.
  for (pid_t pid : sessions) ::kill(pid, SIGSTOP);
  {
    const BrowseOptions shorter{std::chrono::milliseconds(300)};
    const auto started = std::chrono::steady_clock::now();
    Result<RemoteFolderListing> listed = list_remote_subfolders(*browser, sshd().data_dir().string(), shorter);
    ASSERT_FALSE(listed);
    EXPECT_THAT(listed.error().chain_text(), HasSubstr("Remote directory listing timed out"));
    // Ten seconds leaves room for a slow machine yet stays well below the default of 30, so
    // passing shows that the 300 ms from the options was used.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

    // A Stop while the server is silent ends the call as cancelled.
    const CancelTokenPtr token = CancelToken::create();
    CancelScope scope(token);
    // Requested before the call, so the listing starts with a stopped token and must report that
    // rather than the 300 ms time-out.
    token->request_cancel();
    Result<RemoteFolderListing> stopped = list_remote_subfolders(*browser, sshd().data_dir().string(), shorter);
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(is_cancelled_error(stopped.error())) << stopped.error().report();
  }
  // Stopped processes leave even SIGTERM pending until they are continued.
  for (pid_t pid : sessions) ::kill(pid, SIGCONT);
}

TEST(RemoteBrowserTest, OnlySftpFtpAndFtpsCanBeBrowsed) {
  UiLanguageScope russian(kUiRussian);
  SourceConfig s3;
  // Only the kind is set: the refusal needs no host or sign-in data.
  s3.kind = SourceKind::S3;
  Result<RemoteBrowser> opened = open_folder_browser(s3, nullptr);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().text(), "Выбор папки доступен для SFTP, FTP и FTPS");
}

TEST(RemoteBrowserTest, NamesAreCleanedSortedByBytesAndUnique) {
  // Of 13 names seven are unusable and "b" comes twice, which leaves five. "Z" (0x5A) sorts before
  // the small letters, and "a" before the longer "ab".
  EXPECT_THAT(clean_folder_names(
                  {"b", "", ".", "..", "a\\b", "a/b", "a\rb", std::string("a\0b", 3), "ab", "a", "b", "Я", "Z"}),
              ElementsAre("Z", "a", "ab", "b", "Я"));
}

TEST(FtpBrowserTest, BrowsesVsftpdFromItsHomeWhileTheConfiguredRootDoesNotExist) {
  UiLanguageScope english(kUiEnglish);
  testing::VsftpdPeer peer;
  MOOR_REQUIRE(ftp::test::ftp_peer_ready(peer), "FTP test peer did not start");
  fs::create_directories(peer.data_dir() / "site" / "b-folder");
  fs::create_directories(peer.data_dir() / "site" / "a-folder");
  testing::write_file(peer.data_dir() / "site" / "file.txt", "x");
  SourceConfig settings =
      ftp::test::ftp_settings(SourceKind::Ftps, peer.port(), "anonymous", peer.ca_file().string());
  // Entering this folder would fail, so a successful opening shows that the sign-in skips it.
  settings.root = "/not/made/yet";
  const SecretBuffer password;
  Result<RemoteBrowser> browser = open_folder_browser(settings, &password);
  ASSERT_TRUE(browser) << browser.error().report() << peer.log();
  Result<RemoteFolderListing> home = list_remote_subfolders(*browser, std::nullopt);
  ASSERT_TRUE(home) << home.error().report() << peer.log();
  // The server presents its data folder as "/", so "site" is the only entry in the home.
  EXPECT_EQ(home->path, "/");
  EXPECT_THAT(home->folders, ElementsAre("site"));
  Result<RemoteFolderListing> site = list_remote_subfolders(*browser, "/site");
  ASSERT_TRUE(site) << site.error().report() << peer.log();
  EXPECT_EQ(site->path, "/site");
  // The folders were made in the opposite order, and file.txt beside them is left out.
  EXPECT_THAT(site->folders, ElementsAre("a-folder", "b-folder"));
}

}  // namespace
}  // namespace moor::source

// The remote dump and check with the real utilities: sshd on 127.0.0.1 runs
// Debian's mariadb-dump and pg_dump against real servers started here, so
// the server's shell, the private credentials folder and the utilities'
// own option and password files are all exercised.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "moor-core/base/ui_language.h"
#include "moor-core/database/remote/remote_check.h"
#include "moor-core/database/remote/remote_dump.h"
#include "moor-core/testing/database_peers.h"
#include "moor-core/testing/sshd_peer.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::database {
namespace {

namespace fs = std::filesystem;

// Characters both credential forms escape, and a quote for the shell.
constexpr const char* kPassword = "p:a\\s\"s' w#rd";

// sshd with the machine's own utilities, and one database server of type
// Peer for the suite (each test process starts only the server it needs).
template <class Peer>
class RemotePeerTest : public testing::SshdSuite<> {
 protected:
  static void SetUpTestSuite() {
    testing::start_suite_sshd();
    s_peer = new Peer(kPassword);
  }
  static void TearDownTestSuite() {
    delete s_peer;
    testing::stop_suite_sshd();
  }
  void SetUp() override {
    SshdSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    MOOR_REQUIRE(s_peer->started(), "the database server did not start");
  }
  static DatabaseConfig config(const char* engine) {
    DatabaseConfig c;
    c.engine = StoredKind<DatabaseEngine>::parse(engine);
    c.transport = DatabaseTransport::Ssh;
    c.host = "127.0.0.1";
    c.port = s_peer->port();
    c.username = "moor";
    c.name = "shop";
    c.ssh = testing::ssh_config_of(sshd());
    return c;
  }
  Result<DumpOutput> dump(const DatabaseConfig& c) const {
    return dump_database_over_ssh("Database dump over SSH", c, c.ssh, "", kPassword, {}, m_work.path());
  }
  // A wrong password fails the check with the utility's own words in an
  // SshCommandExit, the typed password nowhere in it.
  static void expect_wrong_password_refused(const char* engine, std::string_view utility_words) {
    Result<void> check = check_database_over_ssh(config(engine), config(engine).ssh, "", "wrong-pass");
    ASSERT_FALSE(check);
    EXPECT_TRUE(check.error().text().starts_with("The utility exited with code ")) << check.error().text();
    EXPECT_NE(check.error().text().find(utility_words), std::string::npos) << check.error().text();
    EXPECT_EQ(check.error().text().find("wrong-pass"), std::string::npos) << check.error().text();
  }

  const UiLanguageScope m_english{kUiEnglish};
  testing::TempDir m_work{"moor-remote-peers-"};
  static inline Peer* s_peer = nullptr;
};

using RemoteMariadbTest = RemotePeerTest<testing::MariadbPeer>;
using RemotePostgresTest = RemotePeerTest<testing::PostgresPeer>;

// The shell's private folders under /tmp on the server (this machine).
std::set<fs::path> server_folders() {
  std::set<fs::path> found;
  for (const auto& entry : fs::directory_iterator("/tmp")) {
    if (entry.path().filename().string().starts_with("quillmoor-db.")) found.insert(entry.path());
  }
  return found;
}

TEST_F(RemoteMariadbTest, DumpsOnTheServerAndLeavesNoCredentialsThere) {
  const std::set<fs::path> before = server_folders();
  Result<DumpOutput> out = dump(config("mariadb"));
  ASSERT_TRUE(out) << out.error().report() << sshd().log();
  const std::string sql = testing::read_file(out->folder.path() / "mariadb.sql");
  EXPECT_NE(sql.find("INSERT INTO `items`"), std::string::npos);
  EXPECT_NE(out->summary.tool_version.find("MariaDB"), std::string::npos) << out->summary.tool_version;
  EXPECT_TRUE(check_database_over_ssh(config("mariadb"), config("mariadb").ssh, "", kPassword));
  // The shell's private folders are gone once each command has ended.
  for (const fs::path& folder : server_folders()) {
    if (before.contains(folder)) continue;
    for (int i = 0; i < 500 && fs::exists(folder); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(fs::exists(folder)) << folder;
  }
  expect_wrong_password_refused("mariadb", "Access denied");
}

TEST_F(RemotePostgresTest, DumpsOnTheServerInCustomFormat) {
  Result<DumpOutput> out = dump(config("postgresql"));
  ASSERT_TRUE(out) << out.error().report();
  EXPECT_EQ(out->summary.format, "postgresql-custom");
  EXPECT_TRUE(testing::read_file(out->folder.path() / "postgresql.dump").starts_with("PGDMP"));
  EXPECT_TRUE(check_database_over_ssh(config("postgresql"), config("postgresql").ssh, "", kPassword));
  expect_wrong_password_refused("postgresql", "password authentication failed");
}

}  // namespace
}  // namespace moor::database

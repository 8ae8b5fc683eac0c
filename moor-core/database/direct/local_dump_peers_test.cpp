// The local runs with the real utilities (Debian's mariadb-dump and pg_dump)
// against real servers started here on 127.0.0.1. Debian's mysqldump is
// MariaDB's own tool, so engine "mysql" can only meet it as the wrong client.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "moor-core/base/ui_language.h"
#include "moor-core/database/direct/local_check.h"
#include "moor-core/database/direct/local_dump.h"
#include "moor-core/testing/database_peers.h"
#include "moor-core/testing/require.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::database {
namespace {

namespace fs = std::filesystem;

// A password with every character the two credential forms escape.
constexpr const char* kPassword = "p:a\\s\"s' w#rd";

// Stands in for the SSH tunnel: a loopback listener whose one connection is
// relayed to the real server's port. The dump runner sees what it would see
// from the SSH tunnel: a local port that leads to the database.
class LoopbackRelay final : public LocalTunnel {
 public:
  // Builds the listener on port 0, so the kernel picks a free port and parallel runs cannot
  // collide on a fixed number.
  explicit LoopbackRelay(std::uint16_t target) : m_target(target) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = loopback(0);
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_listener, 1);
    // After the bind, addr still holds port 0; only the socket knows the chosen port, and it comes
    // back in network byte order.
    socklen_t len = sizeof addr;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    // The thread starts last because relay() reads m_listener and m_target without a lock, so both
    // must be set before it runs.
    m_thread = std::thread([this] { relay(); });
  }
  // Destroying a std::thread that is still joinable ends the process, so the destructor has to
  // stop and join even when finish() was not called.
  ~LoopbackRelay() override { stop(); }
  [[nodiscard]] std::uint16_t port() const override { return m_port; }
  // The relay reports no failure of its own, so there is nothing to merge and the run's outcome
  // passes through unchanged.
  Result<void> finish(Result<void> run_outcome) override {
    stop();
    return run_outcome;
  }
  int connections() const { return m_connections; }

 private:
  static sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
  }
  // May run twice, from finish() and then from the destructor: the second call finds no joinable
  // thread and a listener of -1. The join comes before the close so that relay() cannot poll a
  // descriptor number that has been closed and perhaps reused.
  void stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_listener >= 0) ::close(m_listener);
    m_listener = -1;
  }
  // Serves a single connection: waits for a client, connects to the target port, then copies bytes
  // both ways until one side ends, fails or m_stop is set. The 20 ms polls keep stop() from
  // waiting on a silent peer.
  void relay() {
    int client = -1;
    while (!m_stop && client < 0) {
      pollfd p{m_listener, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    if (client < 0) return;
    ++m_connections;
    int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = loopback(m_target);
    if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      char buffer[32768];
      while (!m_stop) {
        pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        // A timeout goes round again so that m_stop is looked at even when neither side sends.
        if (::poll(p, 2, 20) <= 0) continue;
        // When both sides are ready the client is served first and the server's bytes wait in its
        // socket for a later round. Testing for any event, not just POLLIN, lets a hang-up reach
        // read(), whose 0 or -1 then ends the loop.
        const int from = (p[0].revents != 0) ? client : server;
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n <= 0) break;
        if (::write(from == client ? server : client, buffer, static_cast<std::size_t>(n)) != n) break;
      }
    }
    ::close(server);
    ::close(client);
  }

  std::uint16_t m_target;
  int m_listener = -1;
  std::uint16_t m_port = 0;
  // Written by the thread that calls stop() and read by the relay thread, hence atomic.
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_connections{0};
  std::thread m_thread;
};

// Gives each test its own work folder and fixes the interface language to English, since the tests
// compare message texts.
class PeerDumpTest : public ::testing::Test {
 protected:
  DatabaseConfig config(const char* engine, std::uint16_t port) const {
    DatabaseConfig c;
    c.engine = StoredKind<DatabaseEngine>::parse(engine);
    c.transport = DatabaseTransport::Direct;
    c.tls_mode = DatabaseTlsMode::Disable;
    c.host = "127.0.0.1";
    c.port = port;
    c.username = "moor";
    c.name = "shop";
    return c;
  }
  testing::TempDir m_work;
  UiLanguageScope m_language{kUiEnglish};
};

// One server serves the whole suite, because starting it for each test would be slow; SetUp checks
// it before each test, so a server that failed to start is reported as such and not as a dump
// error.
class MariadbDumpTest : public PeerDumpTest {
 protected:
  static void SetUpTestSuite() { s_peer = std::make_unique<testing::MariadbPeer>(kPassword); }
  static void TearDownTestSuite() { s_peer.reset(); }
  void SetUp() override { MOOR_REQUIRE(s_peer->started(), "database server did not start"); }
  static inline std::unique_ptr<testing::MariadbPeer> s_peer;
};

TEST_F(MariadbDumpTest, DumpsTheDatabaseWithTheRealUtility) {
  Result<DumpOutput> out = dump_database_direct(config("mariadb", s_peer->port()), kPassword, {}, m_work.path());
  ASSERT_TRUE(out) << out.error().report();
  const std::string dump = testing::read_file(out->folder.path() / "mariadb.sql");
  EXPECT_NE(dump.find("INSERT INTO `items` VALUES"), std::string::npos);
  EXPECT_NE(dump.find("кофе"), std::string::npos);
  EXPECT_EQ(out->summary.path, "database/mariadb.sql");
  // The summary's count is taken while the output streams, so comparing it with the file read back
  // shows that no chunk was lost or written twice.
  EXPECT_EQ(out->summary.bytes, dump.size());
  EXPECT_NE(out->summary.tool_version.find("MariaDB"), std::string::npos);
  EXPECT_TRUE(fs::exists(out->folder.path() / "metadata.json"));
  // Only the dump folder was made: the credentials never reach the disk.
  EXPECT_EQ(std::distance(fs::directory_iterator(m_work.path()), fs::directory_iterator()), 1);
}

// A failed login shows how errors are layered: the utility's standard error becomes the main text,
// and the exit status that ended the run becomes its cause.
TEST_F(MariadbDumpTest, ConnectionCheckAndWrongPassword) {
  EXPECT_TRUE(check_database_direct(config("mariadb", s_peer->port()), kPassword));
  Result<void> wrong = check_database_direct(config("mariadb", s_peer->port()), "wrong");
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().text().starts_with("Dump utility diagnostics (")) << wrong.error().text();
  EXPECT_NE(wrong.error().text().find("Access denied"), std::string::npos);
  EXPECT_EQ(wrong.error().cause()->text(), "The utility exited with code 2");
  EXPECT_TRUE(fs::is_empty(m_work.path()));
}

// The port leads to a running MariaDB server that would accept the login, so the refusal can only
// come from the client's version text, not from the connection.
TEST_F(MariadbDumpTest, MysqlProjectRefusesTheMariadbClient) {
  Result<DumpOutput> out = dump_database_direct(config("mysql", s_peer->port()), kPassword, {}, m_work.path());
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text(), "Select MariaDB as the database engine for this client");
  EXPECT_TRUE(fs::is_empty(m_work.path()));
}

// Same arrangement as the MariaDB suite: one shared server, checked before each test.
class PostgresDumpTest : public PeerDumpTest {
 protected:
  static void SetUpTestSuite() { s_peer = std::make_unique<testing::PostgresPeer>(kPassword); }
  static void TearDownTestSuite() { s_peer.reset(); }
  void SetUp() override { MOOR_REQUIRE(s_peer->started(), "database server did not start"); }
  static inline std::unique_ptr<testing::PostgresPeer> s_peer;
};

// Custom format is a binary archive, so the test looks for its leading "PGDMP" mark instead of SQL
// text.
TEST_F(PostgresDumpTest, DumpsInCustomFormatAndChecksTheSchema) {
  Result<DumpOutput> out = dump_database_direct(config("postgresql", s_peer->port()), kPassword, {}, m_work.path());
  ASSERT_TRUE(out) << out.error().report();
  EXPECT_EQ(out->summary.format, "postgresql-custom");
  EXPECT_TRUE(testing::read_file(out->folder.path() / "postgresql.dump").starts_with("PGDMP"));
  EXPECT_TRUE(check_database_direct(config("postgresql", s_peer->port()), kPassword));
  Result<void> wrong = check_database_direct(config("postgresql", s_peer->port()), "wrong");
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().text().find("password authentication failed"), std::string::npos) << wrong.error().text();
}

TEST_F(PostgresDumpTest, ThroughATunnelTheUtilityKeepsTheHostNameAndUsesTheLocalPort) {
  // The host name resolves nowhere: only PGHOSTADDR and the tunnel's port
  // can bring pg_dump to the server, and the pgpass line must match the
  // configured name with the tunnel's port.
  DatabaseConfig c = config("postgresql", 5432);
  c.transport = DatabaseTransport::SshTunnel;
  c.host = "db.internal.invalid";
  const SshConfig ssh;
  LoopbackRelay* opened = nullptr;
  // The check and the dump each open a tunnel of their own; the opener makes a new relay per call
  // because a relay accepts just one connection.
  const TunnelOpener relay = [&](const DatabaseConfig& far,
                                 const TunnelSettings&) -> Result<std::unique_ptr<LocalTunnel>> {
    // The opener must be given the configured port; the local port replaces it only in the working
    // copy made for the utility.
    EXPECT_EQ(far.port, 5432);
    auto tunnel = std::make_unique<LoopbackRelay>(s_peer->port());
    opened = tunnel.get();
    return std::unique_ptr<LocalTunnel>(std::move(tunnel));
  };
  EXPECT_TRUE(check_database_through_tunnel(c, ssh, "ssh-secret", kPassword, relay));
  // The utility is located here by hand because dump_database_direct takes no tunnel settings. The
  // settings point at `ssh`, which therefore has to live until the dump is done.
  const DumpUtility utility = MUST(locate_dump_utility(c, kPassword, TunnelSettings{&ssh, "ssh-secret"}));
  Result<DumpOutput> out = run_local_dump(utility, {}, m_work.path(), relay);
  ASSERT_TRUE(out) << out.error().report();
  EXPECT_TRUE(testing::read_file(out->folder.path() / "postgresql.dump").starts_with("PGDMP"));
}

}  // namespace
}  // namespace moor::database

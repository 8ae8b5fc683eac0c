// The SSH tunnel over a real OpenSSH server on 127.0.0.1: the local pg_dump
// against a real PostgreSQL through it, and the tunnel's own rules (one
// connection, refused forwarding, a pinned host key, a Stop while relaying).
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <thread>

#include "moor-core/base/ui_language.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/database/direct/local_check.h"
#include "moor-core/database/direct/local_dump.h"
#include "moor-core/database/tunnel/db_tunnel.h"
#include "moor-core/database/tunnel/tunnel_dump.h"
#include "moor-core/retry/retry_notice.h"
#include "moor-core/testing/database_peers.h"
#include "moor-core/testing/loopback_tcp.h"
#include "moor-core/testing/sshd_peer.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::database {
namespace {

using namespace std::chrono_literals;

// The colon and the backslash (a single one, once the literal is read) are the two characters that
// need escaping in a libpq password file.
constexpr const char* kPassword = "tunnel:pass\\word";

// The far end as the SSH server sees it: 127.0.0.1 at `port`.
DatabaseConfig tunnel_config(std::uint16_t port) {
  DatabaseConfig c;
  c.engine = DatabaseEngine::Postgresql;
  c.transport = DatabaseTransport::SshTunnel;
  c.tls_mode = DatabaseTlsMode::Disable;
  c.host = "127.0.0.1";
  c.port = port;
  c.username = "moor";
  c.name = "shop";
  return c;
}

// Sets English for each test, since error texts are compared word for word; the tunnel's worker
// takes the language over from the thread that starts it.
class DbTunnelSshdTest : public testing::SshdSuite<> {
 protected:
  const UiLanguageScope m_english{kUiEnglish};
};

TEST_F(DbTunnelSshdTest, CarriesOneConnectionAndRefusesASecond) {
  testing::LoopbackListener target = testing::listen_loopback();
  // Opening can succeed although accept has not been called on the target yet: the kernel
  // completes the handshake for a listening socket, and the connection waits in its queue until
  // accept4 below.
  auto tunnel = MUST(open_db_tunnel(tunnel_config(target.port), testing::ssh_config_of(sshd()), ""));
  testing::Fd first = testing::connect_loopback(tunnel->port());
  ASSERT_GE(first.get(), 0);
  // The server behind the tunnel sees the connection, and bytes flow.
  testing::Fd served(::accept4(target.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_GE(served.get(), 0);
  ASSERT_EQ(::send(first.get(), "ping", 4, MSG_NOSIGNAL), 4);
  char buffer[4];
  ASSERT_EQ(::recv(served.get(), buffer, 4, MSG_WAITALL), 4);
  // The listener closed after the first connection.
  std::this_thread::sleep_for(20ms);
  // Bytes have already crossed the relay, which starts after the worker drops its listener, so the
  // port must now refuse.
  EXPECT_LT(testing::connect_loopback(tunnel->port()).get(), 0);
  EXPECT_EQ(errno, ECONNREFUSED);
  first = testing::Fd();
  EXPECT_TRUE(tunnel->finish(ok()));
}

TEST_F(DbTunnelSshdTest, ATunnelNobodyUsedStopsWithSuccess) {
  testing::LoopbackListener target = testing::listen_loopback();
  auto tunnel = MUST(open_db_tunnel(tunnel_config(target.port), testing::ssh_config_of(sshd()), ""));
  // Long enough for several of the worker's 2 ms polls, so the stop should find it in the accept
  // loop, where a set flag returns success.
  std::this_thread::sleep_for(30ms);
  EXPECT_TRUE(tunnel->stop());
}

TEST_F(DbTunnelSshdTest, AStopDuringTheRelayIsCancelledNotATunnelFailure) {
  testing::LoopbackListener target = testing::listen_loopback();
  const CancelTokenPtr token = CancelToken::create();
  // The scope must be in place before the tunnel opens, because the session's socket is registered
  // with the token of the opening thread.
  const CancelScope scope(token);
  auto tunnel = MUST(open_db_tunnel(tunnel_config(target.port), testing::ssh_config_of(sshd()), ""));
  testing::Fd client = testing::connect_loopback(tunnel->port());
  testing::Fd served(::accept4(target.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_GE(served.get(), 0);
  ASSERT_EQ(::send(client.get(), "partial", 7, MSG_NOSIGNAL), 7);
  token->request_cancel();  // shuts the SSH socket down under the relay
  std::this_thread::sleep_for(50ms);
  // The run itself is passed in as a success. finish joins the worker and then checks the token,
  // so the cancellation wins over both outcomes.
  Result<void> merged = tunnel->finish(ok());
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error().kind(), ErrorKind::Cancelled);
}

TEST_F(DbTunnelSshdTest, AChangedHostKeyBlocksTheTunnelBeforeSignIn) {
  SshConfig ssh = testing::ssh_config_of(sshd());
  ssh.host_key = "SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
  Result<std::unique_ptr<DbTunnel>> tunnel = open_db_tunnel(tunnel_config(5432), ssh, "");
  ASSERT_FALSE(tunnel);
  // The sign-in error comes through open_db_tunnel unwrapped, without the text that channel and
  // listener failures get.
  EXPECT_EQ(tunnel.error().text(), "SSH host key changed. Connection blocked.");
}

TEST(DbTunnelForwardingTest, AServerThatRefusesForwardingFailsTheDumpOnceAfterTheProbe) {
  const UiLanguageScope english(kUiEnglish);
  // A server of its own: the suite's allows forwarding.
  testing::SshdPeer sshd(testing::SshdOptions{.extra_config = "AllowTcpForwarding no\n"});
  MOOR_REQUIRE(sshd.started(), "sshd did not start");
  testing::TempDir utilities("moor-tunnel-bin-");
  // pg_dump answers the version probe and notes every other start.
  const auto fake = utilities.path() / "pg_dump";
  // A --version call prints and exits inside the braces; a start with other arguments falls
  // through and leaves a line in pg_dump.runs beside the script.
  testing::write_file(fake,
                      "#!/bin/sh\n[ \"$1\" = --version ] && { echo 'pg_dump (PostgreSQL) 15.6'; exit 0; }\n"
                      "echo started >> \"$0.runs\"\n");
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  DatabaseConfig config = tunnel_config(5432);
  config.client_path = fake.string();
  int retries = 0;
  const RetryNoticeScope notices([&](std::string_view, unsigned) { ++retries; });
  Result<DumpOutput> out = dump_database_through_tunnel(config, testing::ssh_config_of(sshd), "", kPassword, {}, {});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text(),
            "Could not open the SSH tunnel to PostgreSQL. Check the database address and TCP forwarding permissions "
            "on the SSH server");
  // With no retry notice and no .runs file, the refusal was treated as final and pg_dump was not
  // started for the dump itself.
  EXPECT_EQ(retries, 0);
  EXPECT_FALSE(std::filesystem::exists(fake.string() + ".runs"));
}

class TunnelPostgresTest : public DbTunnelSshdTest {
 protected:
  // Static suite functions are hidden, not overridden, so the base versions must be called by
  // name; the teardown goes in the reverse order.
  static void SetUpTestSuite() {
    DbTunnelSshdTest::SetUpTestSuite();
    s_peer = new testing::PostgresPeer(kPassword);
  }
  static void TearDownTestSuite() {
    delete s_peer;
    s_peer = nullptr;
    DbTunnelSshdTest::TearDownTestSuite();
  }
  void SetUp() override {
    DbTunnelSshdTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // looked for here before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    MOOR_REQUIRE(s_peer->started(), "PostgreSQL did not start");
  }
  static testing::PostgresPeer* s_peer;
};
testing::PostgresPeer* TunnelPostgresTest::s_peer = nullptr;

TEST_F(TunnelPostgresTest, DumpsAndChecksWithTheLocalPgDumpThroughTheTunnel) {
  const DatabaseConfig config = tunnel_config(s_peer->port());
  std::uint64_t reported = 0;
  Result<DumpOutput> out = dump_database_through_tunnel(config, testing::ssh_config_of(sshd()), "", kPassword,
                                                        [&](std::uint64_t n) { reported = n; }, {});
  ASSERT_TRUE(out) << out.error().report() << sshd().log();
  EXPECT_EQ(out->summary.format, "postgresql-custom");
  // PGDMP is the signature at the start of a pg_dump custom-format archive.
  EXPECT_TRUE(testing::read_file(out->folder.path() / "postgresql.dump").starts_with("PGDMP"));
  // The last progress report must equal the finished size, so a final total left unreported fails
  // here.
  EXPECT_EQ(reported, out->summary.bytes);
  EXPECT_TRUE(
      check_database_through_tunnel(config, testing::ssh_config_of(sshd()), "", kPassword, ssh_tunnel_opener()));
  // PostgreSQL's own words are expected in this error, which shows that the connection got through
  // the tunnel and was refused by the server behind it.
  Result<void> wrong =
      check_database_through_tunnel(config, testing::ssh_config_of(sshd()), "", "wrong", ssh_tunnel_opener());
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().text().find("password authentication failed"), std::string::npos) << wrong.error().text();
}

}  // namespace
}  // namespace moor::database

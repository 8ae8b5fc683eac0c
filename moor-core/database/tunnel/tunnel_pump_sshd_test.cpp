// The pump over a real OpenSSH server: a direct TCP channel from the
// test's own session to a small server on 127.0.0.1, as a tunnel to a
// database server runs it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "moor-core/database/tunnel/tunnel_pump.h"
#include "moor-core/ssh/ssh_direct_channel.h"
#include "moor-core/ssh/ssh_sign_in.h"
#include "moor-core/testing/loopback_tcp.h"
#include "moor-core/testing/sshd_peer.h"

namespace moor::database {
namespace {

using namespace std::chrono_literals;

void send_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    ASSERT_GT(n, 0) << std::strerror(errno);
    sent += static_cast<std::size_t>(n);
  }
}

std::string receive_to_end(int fd) {
  std::string out;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) ADD_FAILURE() << "no end of data within 10 s";
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

void set_receive_timeout(int fd) {
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

// The server behind the tunnel: accepts one connection and runs `serve` on it.
class TargetServer {
 public:
  explicit TargetServer(std::function<void(int)> serve) : m_listener(testing::listen_loopback()) {
    m_thread = std::thread([this, serve = std::move(serve)] {
      testing::Fd conn(::accept4(m_listener.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (conn.get() < 0) return;
      set_receive_timeout(conn.get());
      serve(conn.get());
    });
  }
  ~TargetServer() {
    ::shutdown(m_listener.fd.get(), SHUT_RDWR);  // wakes an accept that never got a connection
    m_thread.join();
  }
  TargetServer(const TargetServer&) = delete;
  TargetServer& operator=(const TargetServer&) = delete;
  [[nodiscard]] std::uint16_t port() const { return m_listener.port; }

 private:
  testing::LoopbackListener m_listener;
  std::thread m_thread;
};

// A session signed in to the test's sshd (pinned host key, client key) with
// one direct TCP channel to 127.0.0.1:target_port, switched to non-blocking
// mode as a tunnel uses it.
class SshTunnelSession {
 public:
  SshTunnelSession(const testing::SshdPeer& sshd, std::uint16_t target_port) {
    const ssh::SshSignIn sign_in{"127.0.0.1", sshd.port(), sshd.user(), sshd.host_key_fingerprint(),
                                 SshAuth{SshAuthMethod::Key, sshd.client_key_path().string()}};
    Result<ssh::SshSession> session = ssh::open_ssh_session(sign_in, nullptr);
    if (!session) {
      ADD_FAILURE() << "sign-in: " << session.error().chain_text() << sshd.log();
      return;
    }
    m_session = std::move(session).value();
    Result<std::unique_ptr<ssh::SshDirectChannel>> channel =
        ssh::SshDirectChannel::open(m_session, "127.0.0.1", target_port);
    if (!channel) {
      ADD_FAILURE() << "direct channel: " << channel.error().chain_text() << sshd.log();
      return;
    }
    m_channel = std::move(channel).value();
  }

  [[nodiscard]] ssh::SshDirectChannel* channel() const { return m_channel.get(); }

 private:
  ssh::SshSession m_session{nullptr, nullptr};
  std::unique_ptr<ssh::SshDirectChannel> m_channel;
};

std::string random_bytes(std::size_t size) {
  std::string s(size, '\0');
  std::uint32_t x = 2463534242u;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xFF);
  }
  return s;
}

// sshd on 127.0.0.1, a target server, a channel to it, and the pump on its
// own thread over one end of a loopback connection; the test plays the dump
// utility on the other end.
class TunnelPumpSshdTest : public testing::SshdSuite<> {
 protected:
  void start(std::function<void(int)> serve) {
    m_target = std::make_unique<TargetServer>(std::move(serve));
    m_session = std::make_unique<SshTunnelSession>(sshd(), m_target->port());
    ASSERT_NE(m_session->channel(), nullptr);
    testing::LoopbackPair pair = testing::connect_loopback_pair();
    m_utility = std::move(pair.client);
    set_receive_timeout(m_utility.get());
    m_pump = std::async(std::launch::async, [this, fd = pair.server.release()] {
      return forward_tunnel_client(platform::FileHandle(fd), *m_session->channel(), m_stop);
    });
  }
  Result<void> pump_result() {
    if (m_pump.wait_for(20s) != std::future_status::ready) {
      ADD_FAILURE() << "the pump did not end";
      m_stop.store(true);
    }
    return m_pump.get();
  }
  void TearDown() override {
    if (m_pump.valid()) {
      m_stop.store(true);
      m_pump.wait();
    }
    m_utility = testing::Fd();
    m_session.reset();
    m_target.reset();
  }

  std::unique_ptr<TargetServer> m_target;
  std::unique_ptr<SshTunnelSession> m_session;
  testing::Fd m_utility;
  std::atomic<bool> m_stop{false};
  std::future<Result<void>> m_pump;
};

TEST_F(TunnelPumpSshdTest, UtilityClosesFirstAndTheEchoStillComesBack) {
  // An echo server that answers only after the whole request has arrived:
  // the answer flows after the utility has closed its sending side.
  start([](int fd) {
    const std::string request = receive_to_end(fd);
    send_all(fd, request);
    ::shutdown(fd, SHUT_WR);
  });
  const std::string request = random_bytes(1024 * 1024 + 123);
  send_all(m_utility.get(), request);
  ASSERT_EQ(::shutdown(m_utility.get(), SHUT_WR), 0);
  const std::string answer = receive_to_end(m_utility.get());
  EXPECT_EQ(answer.size(), request.size());
  EXPECT_TRUE(answer == request);
  Result<void> r = pump_result();
  EXPECT_TRUE(r.has_value()) << r.error().text();
}

TEST_F(TunnelPumpSshdTest, ServerClosesFirstAndTheUtilityCanStillSend) {
  auto upload = std::make_shared<std::promise<std::string>>();
  std::future<std::string> received = upload->get_future();
  start([upload](int fd) {
    send_all(fd, "greeting");
    ::shutdown(fd, SHUT_WR);
    upload->set_value(receive_to_end(fd));
  });
  // The utility sees the server's end of data before sending anything.
  EXPECT_EQ(receive_to_end(m_utility.get()), "greeting");
  const std::string late = random_bytes(300 * 1024);
  send_all(m_utility.get(), late);
  ASSERT_EQ(::shutdown(m_utility.get(), SHUT_WR), 0);
  Result<void> r = pump_result();
  EXPECT_TRUE(r.has_value()) << r.error().text();
  // Both directions have ended: the tunnel closes the channel, and the server
  // has everything the utility sent after the server's end of data.
  m_session.reset();
  ASSERT_EQ(received.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(received.get() == late);
}

TEST_F(TunnelPumpSshdTest, StopWhileIdleEndsThePumpAndClosesTheClient) {
  start([](int fd) { (void)receive_to_end(fd); });  // idle until the tunnel goes away
  send_all(m_utility.get(), "partial request");
  std::this_thread::sleep_for(50ms);
  m_stop.store(true);
  Result<void> r = pump_result();
  EXPECT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(receive_to_end(m_utility.get()), "");  // the client socket is closed
}

}  // namespace
}  // namespace moor::database

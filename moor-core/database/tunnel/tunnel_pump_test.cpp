// The pump against a scripted channel: partial writes, would-block answers and
// failures of the SSH library cannot be provoked on demand from a real server,
// so a fake channel stands in here. tunnel_pump_sshd_test.cpp runs the pump
// over a real sshd.
#include "moor-core/database/tunnel/tunnel_pump.h"

#include <libssh2.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <future>
#include <string>
#include <vector>

#include "moor-core/testing/loopback_tcp.h"

namespace moor::database {
namespace {

using namespace std::chrono_literals;

Error would_block() {
  return Error(ErrorKind::WouldBlock, "would block").set_library_code(CodeLibrary::Libssh2, LIBSSH2_ERROR_EAGAIN);
}
Error ssh_failure(int code) {
  return Error(ErrorKind::Ssh, "scripted failure").set_library_code(CodeLibrary::Libssh2, code);
}

// One scripted answer of the channel.
struct Step {
  enum Kind { Take, WouldBlock, Fail } kind = Take;
  std::size_t limit = SIZE_MAX;  // Take: at most this many bytes (0: a zero-byte write)
  int code = 0;                  // Fail: the libssh2 code
  std::string data;              // Take on read: the bytes delivered
};
Step take(std::size_t limit) { return {Step::Take, limit, 0, {}}; }
Step deliver(std::string data) { return {Step::Take, SIZE_MAX, 0, std::move(data)}; }
Step wait_step() { return {Step::WouldBlock, 0, 0, {}}; }
Step fail(int code) { return {Step::Fail, 0, code, {}}; }

// A channel that answers from scripts; once a script is used up, writes take
// everything, reads would block until end of data was sent and then report
// the channel's end (as an echo server behind a real channel does), and
// send_eof succeeds. Used by the pump's thread only while it runs.
class ScriptedChannel final : public ssh::TunnelChannel {
 public:
  std::deque<Step> writes;
  std::deque<Step> reads;
  std::deque<Step> eofs;
  std::string received;
  int eof_calls = 0;
  bool eof_sent = false;
  bool retried_other_bytes = false;

  Result<std::size_t> write(std::span<const std::byte> bytes) override {
    const std::string offered(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (m_blocked.has_value() && offered.compare(0, m_blocked->size(), *m_blocked) != 0 &&
        m_blocked->compare(0, offered.size(), offered) != 0) {
      retried_other_bytes = true;
    }
    m_blocked.reset();
    Step step = next(writes);
    if (step.kind == Step::WouldBlock) {
      m_blocked = offered;
      return would_block();
    }
    if (step.kind == Step::Fail) return ssh_failure(step.code);
    const std::size_t n = std::min(step.limit, offered.size());
    received.append(offered, 0, n);
    return n;
  }

  Result<std::size_t> read(std::span<std::byte> bytes) override {
    if (reads.empty()) {
      if (eof_sent) return std::size_t{0};
      return would_block();
    }
    Step step = next(reads);
    if (step.kind == Step::WouldBlock) return would_block();
    if (step.kind == Step::Fail) return ssh_failure(step.code);
    EXPECT_LE(step.data.size(), bytes.size());
    std::memcpy(bytes.data(), step.data.data(), step.data.size());
    return step.data.size();
  }

  Result<void> send_eof() override {
    ++eof_calls;
    Step step = next(eofs);
    if (step.kind == Step::WouldBlock) return would_block();
    if (step.kind == Step::Fail) return ssh_failure(step.code);
    eof_sent = true;
    return ok();
  }

 private:
  static Step next(std::deque<Step>& script) {
    if (script.empty()) return take(SIZE_MAX);
    Step s = std::move(script.front());
    script.pop_front();
    return s;
  }
  std::optional<std::string> m_blocked;
};

// The pump on a thread of its own over one end of a loopback connection; the
// test plays the dump utility on the other end.
class PumpRun {
 public:
  explicit PumpRun(ssh::TunnelChannel& channel) {
    testing::LoopbackPair pair = testing::connect_loopback_pair();
    m_utility = std::move(pair.client);
    timeval timeout{5, 0};  // a broken pump fails the test instead of hanging it
    ::setsockopt(m_utility.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    m_result = std::async(std::launch::async, [&channel, this, fd = pair.server.release()] {
      return forward_tunnel_client(platform::FileHandle(fd), channel, m_stop);
    });
  }

  [[nodiscard]] int utility() const { return m_utility.get(); }
  void stop() { m_stop.store(true); }
  void send_all(const std::string& bytes) const {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(utility(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      ASSERT_GT(n, 0) << std::strerror(errno);
      sent += static_cast<std::size_t>(n);
    }
  }
  // Everything until the pump's side ends (or 5 s without a byte).
  [[nodiscard]] std::string receive_to_end() const {
    std::string out;
    char buf[8192];
    for (;;) {
      const ssize_t n = ::recv(utility(), buf, sizeof buf, 0);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) ADD_FAILURE() << "the pump's side did not end";
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  [[nodiscard]] Result<void> result() {
    if (m_result.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "the pump did not end";
      m_stop.store(true);
    }
    return m_result.get();
  }

 private:
  testing::Fd m_utility;
  std::atomic<bool> m_stop{false};
  std::future<Result<void>> m_result;
};

std::string pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return s;
}

TEST(TunnelPumpTest, PartialAndWouldBlockWritesDeliverEveryByteInOrder) {
  ScriptedChannel channel;
  for (int i = 0; i < 60; ++i) {
    channel.writes.push_back(wait_step());
    channel.writes.push_back(take(1000));
    channel.writes.push_back(take(4097));
  }
  // Downstream data arrives between would-block answers; end of data comes
  // only after the pump has sent its own (like a server answering a request).
  channel.reads = {wait_step(), deliver("hello "), wait_step(), wait_step(), deliver("world")};
  channel.eofs = {wait_step(), wait_step()};
  PumpRun run(channel);
  const std::string upstream = pattern(200 * 1024);
  run.send_all(upstream);
  ASSERT_EQ(::shutdown(run.utility(), SHUT_WR), 0);
  EXPECT_EQ(run.receive_to_end(), "hello world");
  Result<void> r = run.result();
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_TRUE(channel.received == upstream) << "received " << channel.received.size() << " bytes";
  EXPECT_FALSE(channel.retried_other_bytes);
  EXPECT_EQ(channel.eof_calls, 3);  // two would-block answers, then sent
}

TEST(TunnelPumpTest, FailuresEndThePumpAndCloseTheClient) {
  struct Case {
    const char* name;
    std::deque<Step> writes;
    std::deque<Step> reads;
    std::deque<Step> eofs;
    bool close_client;  // the utility closes its side first
    ErrorKind kind;
    int code;
  };
  const std::vector<Case> cases = {
      {"write takes no bytes", {take(0)}, {}, {}, false, ErrorKind::WriteZero, 0},
      {"write fails",
       {wait_step(), fail(LIBSSH2_ERROR_SOCKET_SEND)},
       {},
       {},
       false,
       ErrorKind::Ssh,
       LIBSSH2_ERROR_SOCKET_SEND},
      {"read fails",
       {},
       {wait_step(), fail(LIBSSH2_ERROR_SOCKET_RECV)},
       {},
       false,
       ErrorKind::Ssh,
       LIBSSH2_ERROR_SOCKET_RECV},
      {"end of data fails",
       {},
       {},
       {wait_step(), fail(LIBSSH2_ERROR_CHANNEL_CLOSED)},
       true,
       ErrorKind::Ssh,
       LIBSSH2_ERROR_CHANNEL_CLOSED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedChannel channel;
    channel.writes = c.writes;
    channel.reads = c.reads;
    channel.eofs = c.eofs;
    PumpRun run(channel);
    run.send_all("request");
    if (c.close_client) {
      ASSERT_EQ(::shutdown(run.utility(), SHUT_WR), 0);
    }
    Result<void> r = run.result();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), c.kind) << r.error().text();
    if (c.code != 0) {
      EXPECT_EQ(r.error().code_of(CodeLibrary::Libssh2), c.code);
    }
    EXPECT_EQ(run.receive_to_end(), "");  // the client socket was closed
  }
}

TEST(TunnelPumpTest, StopWhileIdleEndsThePumpAndClosesTheClient) {
  ScriptedChannel channel;  // never any data: every read would block
  PumpRun run(channel);
  run.send_all("partial request");
  std::this_thread::sleep_for(20ms);
  run.stop();
  Result<void> r = run.result();
  EXPECT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(run.receive_to_end(), "");
  EXPECT_EQ(channel.received, "partial request");
  EXPECT_EQ(channel.eof_calls, 0);
}

}  // namespace
}  // namespace moor::database

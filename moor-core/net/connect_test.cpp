/*
 * Tests connecting by name and by address against loopback listeners, with resolvers made up for
 * each case, and then the system resolver on local names. The lookup count is shared by the whole
 * process and lookup threads can outlive the call that started them, so tests that use names wait
 * for the count to reach zero before they end. Time limits are checked with real clocks, with some
 * room left for scheduling. Stops are requested from a second thread, which is joined before its
 * results are read.
 */
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/net/connect_host.h"
#include "moor-core/net/system_resolver.h"
#include "moor-core/net/tcp_connect.h"
#include "moor-core/retry/retry_policy.h"
#include "moor-core/testing/loopback_tcp.h"

namespace moor {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

SocketAddress loopback(std::uint16_t port) { return {boost::asio::ip::address_v4::loopback(), port}; }

bool is_blocking(const SocketFd& fd) { return (::fcntl(fd.get(), F_GETFL) & O_NONBLOCK) == 0; }

// The shape of a time-out as connect_host and connect_first_reachable report it: a retryable
// Transport error with TimedOut as its cause. connect_with_timeout gives the bare TimedOut
// instead.
void expect_time_out(const Error& e) {
  EXPECT_EQ(e.kind(), ErrorKind::Transport);
  EXPECT_TRUE(is_retryable(e));
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_EQ(e.cause()->kind(), ErrorKind::TimedOut);
}

// Lookup threads end on their own, a moment after their answer.
void wait_for_lookups_to_end() {
  while (lookups_in_flight() != 0) std::this_thread::sleep_for(1ms);
}

// A resolver that blocks until released, standing in for a system lookup that
// hangs (no real name server can be made to hang on demand).
class HangingResolver {
 public:
  // Releases even when an assertion ends the test early; the lookup threads use this object
  // through the captured pointer and must be gone before it is.
  ~HangingResolver() { release(); }
  Resolver resolver() {
    return [this](std::string_view, std::uint16_t port) -> Result<AddressList> {
      std::unique_lock lock(m_mutex);
      // The flag stays set once released, so a lookup that starts to wait later returns at once.
      m_changed.wait(lock, [&] { return m_released; });
      return AddressList{loopback(port)};
    };
  }
  void release() {
    {
      // The lock is held only for the flag. Keeping it while waiting for the lookups would hang,
      // as each needs the mutex to leave its wait.
      std::lock_guard lock(m_mutex);
      m_released = true;
    }
    m_changed.notify_all();
    // Lookup threads outlive their callers; let them end before the next test.
    wait_for_lookups_to_end();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_released = false;
};

Resolver fixed_resolver(AddressList list) {
  return [list](std::string_view, std::uint16_t) -> Result<AddressList> { return list; };
}

TEST(ConnectHostTest, LiteralsSkipTheResolverAndConnectBlocking) {
  testing::LoopbackListener listener = testing::listen_loopback();
  bool called = false;
  // Its empty list would make the connection fail, so success also shows that the literal itself
  // was used.
  Resolver spy = [&](std::string_view, std::uint16_t) -> Result<AddressList> {
    called = true;
    return AddressList{};
  };
  Result<ConnectedHost> c = connect_host("127.0.0.1", listener.port, spy);
  ASSERT_TRUE(c.has_value()) << c.error().report();
  EXPECT_FALSE(called);
  EXPECT_EQ(c->addresses, AddressList{loopback(listener.port)});
  EXPECT_TRUE(is_blocking(c->socket));
}

TEST(ConnectHostTest, NamesGoThroughTheResolverAndTheFirstReachableAddress) {
  testing::LoopbackListener listener = testing::listen_loopback();
  // Nothing listens on the first port, so the connection succeeds only by moving on to the second
  // address. The whole list must still come back, the refused address included.
  const AddressList list{loopback(testing::unused_loopback_port()), loopback(listener.port)};
  std::string thread_name;
  Resolver naming = [&](std::string_view, std::uint16_t) -> Result<AddressList> {
    // Linux thread names hold 15 characters and a terminating NUL; "quillmoor-dns" has 13 and
    // fits.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    thread_name = name;
    return list;
  };
  Result<ConnectedHost> c = connect_host("files.example", listener.port, naming);
  ASSERT_TRUE(c.has_value()) << c.error().report();
  EXPECT_EQ(c->addresses, list);
  EXPECT_EQ(thread_name, "quillmoor-dns");
  wait_for_lookups_to_end();
}

TEST(ConnectHostTest, ResolverOutcomesReachTheCaller) {
  UiLanguageScope english(kUiEnglish);
  {
    SCOPED_TRACE("empty list");
    // The lookup itself succeeds here; the error arises in the connect step, which has no address
    // to try.
    Result<ConnectedHost> c = connect_host("files.example", 21, fixed_resolver({}));
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error().kind(), ErrorKind::Transport);
    EXPECT_EQ(c.error().text(), "Server address not found");
    ASSERT_NE(c.error().cause(), nullptr);
    EXPECT_EQ(c.error().cause()->kind(), ErrorKind::AddrNotAvailable);
  }
  {
    SCOPED_TRACE("resolver error is not wrapped");
    Resolver failing = [](std::string_view, std::uint16_t) -> Result<AddressList> {
      return Error(ErrorKind::NotFound, "no such host");
    };
    Result<ConnectedHost> c = connect_host("files.example", 21, failing);
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error().kind(), ErrorKind::NotFound);
    EXPECT_EQ(c.error().text(), "no such host");
  }
  {
    SCOPED_TRACE("lookup ends without an answer");
    Resolver throwing = [](std::string_view, std::uint16_t) -> Result<AddressList> {
      // The lookup thread catches this and closes the channel without a result, which the caller
      // sees as the empty channel error.
      throw std::runtime_error("resolver blew up");
    };
    Result<ConnectedHost> c = connect_host("files.example", 21, throwing);
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error().text(), "channel is empty and sending half is closed");
  }
  wait_for_lookups_to_end();
}

TEST(ConnectHostTest, FourHangingLookupsRefuseAFifthAtOnce) {
  HangingResolver hanging;
  for (int i = 0; i < 4; ++i) {
    // Each call gives up after 30 ms, but its thread stays blocked in the resolver and keeps its
    // slot, so four rounds use up all four.
    Result<ConnectedHost> c = connect_host_until("stuck.example", 21, hanging.resolver(), Clock::now() + 30ms);
    ASSERT_FALSE(c.has_value());
    expect_time_out(c.error());
  }
  EXPECT_EQ(lookups_in_flight(), 4U);
  const Clock::time_point start = Clock::now();
  Result<ConnectedHost> fifth = connect_host("stuck.example", 21, hanging.resolver());
  // The fifth call has a 10 s budget, so returning in less than one 25 ms slice shows that it was
  // refused without waiting.
  EXPECT_LT(Clock::now() - start, 25ms);
  ASSERT_FALSE(fifth.has_value());
  expect_time_out(fifth.error());
  // Literals need no lookup slot.
  testing::LoopbackListener listener = testing::listen_loopback();
  // An IPv6 literal that maps 127.0.0.1. It connects while all four slots are taken, and the
  // resolver, which would hang, is not asked.
  EXPECT_TRUE(connect_host("::ffff:127.0.0.1", listener.port, hanging.resolver()).has_value());
  hanging.release();
  // Exact, because release returns only after the count has reached zero.
  EXPECT_EQ(lookups_in_flight(), 0U);
}

TEST(ConnectHostTest, StopDuringTheLookupIsSeenWithinOneSlice) {
  HangingResolver hanging;
  auto token = CancelToken::create();
  CancelScope scope(token);
  Clock::time_point stopped_at;
  std::thread stopper([&] {
    std::this_thread::sleep_for(40ms);
    stopped_at = Clock::now();
    request_cancel(*token);
  });
  Result<ConnectedHost> c = connect_host("stuck.example", 21, hanging.resolver());
  // Taken before the join, so that the time spent joining is not counted as reaction time.
  const Clock::time_point returned = Clock::now();
  // Makes stopped_at readable without a race. It also has to precede the assertions: a failing
  // ASSERT returns from the test, and destroying a thread that was not joined ends the process.
  stopper.join();
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().kind(), ErrorKind::Cancelled);
  EXPECT_LT(returned - stopped_at, 25ms + 40ms);  // one slice, plus room for a loaded machine
}

TEST(ConnectFirstReachableTest, EachAddressGetsItsShareOfTheRemainingTime) {
  testing::SilentListener silent = testing::silent_loopback_listener();
  testing::LoopbackListener listener = testing::listen_loopback();
  const AddressList list{loopback(silent.listener.port), loopback(listener.port)};
  // The silent address gets half of 400 ms, so the second is still tried.
  const Clock::time_point start = Clock::now();
  Result<SocketFd> s = connect_first_reachable(list, start + 400ms);
  const auto took = Clock::now() - start;
  ASSERT_TRUE(s.has_value()) << s.error().report();
  // The silent address uses up 200 ms. The lower bound allows 10 ms of clock slack, and the upper
  // one shows that the second address did not wait for the full 400 ms.
  EXPECT_GE(took, 190ms);
  EXPECT_LT(took, 380ms);
  EXPECT_TRUE(is_blocking(*s));
}

TEST(ConnectFirstReachableTest, FailuresAreWrappedAsTransport) {
  testing::SilentListener silent = testing::silent_loopback_listener();
  {
    SCOPED_TRACE("every address silent: the last time-out");
    // The same silent port twice: the first try gets 100 ms of the 200 ms and the second what
    // remains, so the whole budget passes before the failure.
    const AddressList list{loopback(silent.listener.port), loopback(silent.listener.port)};
    const Clock::time_point start = Clock::now();
    Result<SocketFd> s = connect_first_reachable(list, start + 200ms);
    EXPECT_GE(Clock::now() - start, 190ms);
    ASSERT_FALSE(s.has_value());
    expect_time_out(s.error());
  }
  {
    SCOPED_TRACE("refused: the system error");
    Result<SocketFd> s = connect_first_reachable({loopback(testing::unused_loopback_port())}, Clock::now() + 2s);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().kind(), ErrorKind::Transport);
    ASSERT_NE(s.error().cause(), nullptr);
    EXPECT_EQ(s.error().cause()->kind(), ErrorKind::ConnectionRefused);
  }
  {
    SCOPED_TRACE("deadline already past");
    // Even with no time left the result is the usual time-out, not a different error.
    Result<SocketFd> s = connect_first_reachable({loopback(silent.listener.port)}, Clock::now() - 1s);
    ASSERT_FALSE(s.has_value());
    expect_time_out(s.error());
  }
}

TEST(ConnectWithTimeoutTest, ReportsIoErrors) {
  testing::SilentListener silent = testing::silent_loopback_listener();
  UiLanguageScope english(kUiEnglish);
  Result<SocketFd> late = connect_with_timeout(loopback(silent.listener.port), 100ms);
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().kind(), ErrorKind::TimedOut);
  EXPECT_EQ(late.error().text(), "Name lookup or connection timed out");

  auto token = CancelToken::create();
  // Cancelled before the scope makes it the current token, so the attempt starts with a stop
  // already pending.
  request_cancel(*token);
  CancelScope scope(token);
  Result<SocketFd> stopped = connect_with_timeout(loopback(silent.listener.port), 1s);
  ASSERT_FALSE(stopped.has_value());
  // The kind is Other here, while a stopped connect_host gives Cancelled. A caller of
  // connect_with_timeout has to ask is_cancelled_error rather than compare the kind.
  EXPECT_EQ(stopped.error().kind(), ErrorKind::Other);
  EXPECT_TRUE(is_cancelled_error(stopped.error()));
}

TEST(ConnectWithTimeoutTest, StopDuringTheAttemptEndsItAtOnce) {
  testing::SilentListener silent = testing::silent_loopback_listener();
  auto token = CancelToken::create();
  CancelScope scope(token);
  std::thread stopper([&] {
    std::this_thread::sleep_for(40ms);
    request_cancel(*token);
  });
  const Clock::time_point start = Clock::now();
  Result<SocketFd> s = connect_with_timeout(loopback(silent.listener.port), 10s);
  stopper.join();
  // The limit of the attempt is 10 s, so ending within 1 s can only come from the stop at about 40
  // ms.
  EXPECT_LT(Clock::now() - start, 1s);
  ASSERT_FALSE(s.has_value());
  EXPECT_TRUE(is_cancelled_error(s.error()));
}

TEST(SystemResolverTest, ResolvesLocalNamesAndRefusesNul) {
  Result<AddressList> local = resolve_ftp_host("localhost", 2121);
  ASSERT_TRUE(local.has_value()) << local.error().report();
  ASSERT_FALSE(local->empty());
  // localhost may give IPv4, IPv6 or both, so the test checks what holds for each address instead
  // of a fixed list.
  for (const SocketAddress& a : *local) {
    EXPECT_EQ(a.port(), 2121);
    EXPECT_TRUE(a.address().is_loopback()) << a.address().to_string();
  }
  Result<AddressList> literal = resolve_ftp_host("::1", 21);
  ASSERT_TRUE(literal.has_value());
  EXPECT_EQ(*literal, AddressList{SocketAddress(boost::asio::ip::address_v6::loopback(), 21)});

  // The length is given because a plain literal would end at the NUL: 5 + 1 + 4 = 10 characters.
  // Cut short, the name would be just "local".
  Result<AddressList> nul = resolve_ftp_host(std::string_view("local\0host", 10), 21);
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(nul.error().kind(), ErrorKind::InvalidInput);
}

}  // namespace
}  // namespace moor

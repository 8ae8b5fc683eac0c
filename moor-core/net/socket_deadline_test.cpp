/*
 * Checks over real loopback connections that the deadline thread ends a blocked recv, that
 * dropping its handle early leaves the connection usable, and that a receive time-out maps to a
 * retryable error. Each watchdog works on a duplicate descriptor, but shutdown acts on the
 * connection itself, so its effect shows on the descriptor that the test reads from.
 */
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

#include <gtest/gtest.h>

#include "moor-core/net/socket_deadline_watchdog.h"
#include "moor-core/net/socket_error.h"
#include "moor-core/retry/retry_policy.h"
#include "moor-core/testing/loopback_tcp.h"

namespace moor {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

SocketFd dup_of(const testing::Fd& fd) { return MUST(duplicate_socket(fd.get())); }

TEST(SocketDeadlineWatchdogTest, ShutsABlockedReadDownAtTheDeadline) {
  testing::LoopbackPair pair = testing::connect_loopback_pair();
  const Clock::time_point start = Clock::now();
  auto watchdog = MUST(start_socket_deadline_watchdog(dup_of(pair.client), start + 100ms));
  char byte;
  // The peer sends nothing, so only the watchdog's shutdown can end this call; it reads as end of
  // stream (0), not as -1.
  EXPECT_EQ(::recv(pair.client.get(), &byte, 1, 0), 0);
  const auto took = Clock::now() - start;
  EXPECT_GE(took, 100ms);
  EXPECT_LT(took, 1s);
}

TEST(SocketDeadlineWatchdogTest, DeadlineAlreadyPastShutsDownAtOnce) {
  testing::LoopbackPair pair = testing::connect_loopback_pair();
  {
    // The handle must outlive the recv: dropped earlier, it could cancel the shutdown and leave
    // the read blocked.
    auto watchdog = MUST(start_socket_deadline_watchdog(dup_of(pair.client), Clock::now() - 1s));
    char byte;
    EXPECT_EQ(::recv(pair.client.get(), &byte, 1, 0), 0);
  }
}

TEST(SocketDeadlineWatchdogTest, DroppedBeforeTheDeadlineLeavesTheSocketAlone) {
  testing::LoopbackPair pair = testing::connect_loopback_pair();
  const Clock::time_point start = Clock::now();
  { auto watchdog = MUST(start_socket_deadline_watchdog(dup_of(pair.client), start + 50ms)); }
  EXPECT_LT(Clock::now() - start, 50ms);  // dropping wakes the thread at once
  // Sleeps past the 50 ms deadline, so that a shutdown still pending would break the exchange
  // below.
  std::this_thread::sleep_for(80ms);
  ASSERT_EQ(::send(pair.server.get(), "z", 1, 0), 1);
  char byte = 0;
  EXPECT_EQ(::recv(pair.client.get(), &byte, 1, 0), 1);
  EXPECT_EQ(byte, 'z');
}

TEST(SocketErrorTest, ReadTimeOutIsATransientTimeOut) {
  testing::LoopbackPair pair = testing::connect_loopback_pair();
  MUST(set_socket_timeouts(pair.client.get(), 30ms, 0us));
  char byte;
  ASSERT_EQ(::recv(pair.client.get(), &byte, 1, 0), -1);
  // Saved at once, because later calls may overwrite errno.
  const int err = errno;
  Error e = socket_io_error(err);
  EXPECT_EQ(e.kind(), ErrorKind::TimedOut);
  EXPECT_EQ(e.os_code(), err);
  EXPECT_TRUE(is_retryable(e));
  EXPECT_EQ(socket_io_error(ECONNRESET).kind(), ErrorKind::ConnectionReset);
}

}  // namespace
}  // namespace moor

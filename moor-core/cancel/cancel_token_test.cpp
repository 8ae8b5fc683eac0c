/*
 * Pins down how cancel tokens, and the sockets registered with them, behave under real threads and
 * loopback connections. The first group drives the states, the per-thread slot and the
 * parent-child links; the second checks when a cancellation ends a registered connection and when
 * it must leave it alone. Tests enter a CancelScope because new_child_token, check_cancelled and
 * register_cancel_socket take no token and look in the calling thread's slot. Children and
 * registrations are held by the test itself, since a token refers to them weakly.
 */
#include "moor-core/cancel/cancel_token.h"

#include <sys/socket.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "moor-core/cancel/socket_registration.h"
#include "moor-core/testing/loopback_tcp.h"

namespace moor {
namespace {

using namespace std::chrono_literals;

// Both end states are final, because each transition is a compare-exchange that succeeds from
// Active alone. The repeated calls differ, though: a second cancel returns false, while a second
// finish still succeeds.
TEST(CancelTokenTest, StateMachineFollowsTheFirstTransition) {
  auto cancelled = CancelToken::create();
  EXPECT_TRUE(cancelled->is_active());
  EXPECT_TRUE(request_cancel(*cancelled));
  EXPECT_FALSE(request_cancel(*cancelled));
  EXPECT_TRUE(cancelled->is_cancelled());
  Result<void> finish = finish_token(*cancelled);
  ASSERT_FALSE(finish.has_value());
  EXPECT_EQ(finish.error().kind(), ErrorKind::Cancelled);
  EXPECT_TRUE(cancelled->is_cancelled());

  auto finished = CancelToken::create();
  EXPECT_TRUE(finish_token(*finished).has_value());
  EXPECT_TRUE(finish_token(*finished).has_value());
  EXPECT_FALSE(request_cancel(*finished));  // finish beats a later cancel
  EXPECT_FALSE(finished->is_cancelled());
  EXPECT_FALSE(finished->is_active());
  CancelScope scope(finished);
  EXPECT_TRUE(check_cancelled().has_value());
  EXPECT_TRUE(finish_current_token().has_value());
}

// Both calls try to swap the same atomic byte away from Active, so either cancel returns true and
// finish fails, or finish succeeds and cancel returns false. Each flag is written by one thread
// and read after its join, so plain bools are enough.
TEST(CancelTokenTest, RacingCancelAndFinishHaveExactlyOneWinner) {
  for (int round = 0; round < 200; ++round) {
    auto token = CancelToken::create();
    bool cancel_won = false;
    bool finish_won = false;
    std::thread canceller([&] { cancel_won = request_cancel(*token); });
    std::thread finisher([&] { finish_won = finish_token(*token).has_value(); });
    canceller.join();
    finisher.join();
    ASSERT_NE(cancel_won, finish_won) << "round " << round;
  }
}

TEST(CancelTokenTest, ScopesNestAndCheckReadsTheCurrentToken) {
  EXPECT_EQ(current_cancel_token(), nullptr);
  EXPECT_TRUE(check_cancelled().has_value());
  EXPECT_TRUE(finish_current_token().has_value());
  auto a = CancelToken::create();
  auto b = CancelToken::create();
  {
    CancelScope outer(a);
    {
      CancelScope inner(b);
      EXPECT_EQ(current_cancel_token(), b);
      // Only b is cancelled. The slot holds one token at a time and a is no relative of b, so the
      // check passes again once inner is gone.
      request_cancel(*b);
      EXPECT_TRUE(current_token_is_cancelled());
      Result<void> check = check_cancelled();
      ASSERT_FALSE(check.has_value());
      EXPECT_EQ(check.error().kind(), ErrorKind::Cancelled);
    }
    EXPECT_EQ(current_cancel_token(), a);
    EXPECT_TRUE(check_cancelled().has_value());
    ASSERT_NE(cancel_token_slot(), nullptr);
    EXPECT_EQ(*cancel_token_slot(), a);
  }
  EXPECT_EQ(current_cancel_token(), nullptr);
  // The slot holds a handle of its own only while the scope lasts.
  EXPECT_EQ(a.use_count(), 1);
}

TEST(CancelTokenTest, ChildrenFollowTheirParentOnly) {
  auto root = CancelToken::create();
  CancelTokenPtr child;
  CancelTokenPtr sibling;
  CancelTokenPtr grandchild;
  {
    CancelScope scope(root);
    child = new_child_token();
    sibling = new_child_token();
    // Makes child current until the block ends, so the next token becomes a grandchild of root.
    // The scopes unwind in reverse order and leave the slot empty for orphan.
    CancelScope inner(child);
    grandchild = new_child_token();
  }
  auto orphan = new_child_token();  // no current token: a root of its own

  request_cancel(*child);
  EXPECT_TRUE(grandchild->is_cancelled());
  EXPECT_TRUE(root->is_active());
  EXPECT_TRUE(sibling->is_active());

  // The walk over root's list meets child again, where request_cancel returns false at once, and
  // still goes on to sibling.
  request_cancel(*root);
  EXPECT_TRUE(sibling->is_cancelled());
  EXPECT_TRUE(orphan->is_active());
}

TEST(CancelTokenTest, ChildMadeUnderACancelledParentIsBornCancelled) {
  auto parent = CancelToken::create();
  request_cancel(*parent);
  CancelScope scope(parent);
  auto child = new_child_token();
  EXPECT_TRUE(child->is_cancelled());
}

// Whichever way the 50 creations fall around the cancel, a child is either in the parent's list
// before request_cancel walks it, or add_child takes the lock afterwards and sees the cancelled
// state.
TEST(CancelTokenTest, ChildMadeWhileTheParentIsBeingCancelledIsCancelledToo) {
  for (int round = 0; round < 100; ++round) {
    auto parent = CancelToken::create();
    std::vector<CancelTokenPtr> children;
    std::thread maker([&] {
      CancelScope scope(parent);
      for (int i = 0; i < 50; ++i) children.push_back(new_child_token());
    });
    std::this_thread::yield();
    request_cancel(*parent);
    maker.join();
    for (const auto& child : children) ASSERT_TRUE(child->is_cancelled()) << "round " << round;
  }
}

TEST(CancelTokenTest, ListsDoNotKeepChildrenAlive) {
  auto parent = CancelToken::create();
  CancelScope scope(parent);
  // The returned temporary is the only strong reference, so the child dies at the end of this
  // statement although its parent still lists it.
  std::weak_ptr<CancelToken> weak = new_child_token();
  EXPECT_TRUE(weak.expired());
}

TEST(CancelTokenTest, CancelledTextFollowsTheLanguageOfTheThreadThatBuildsIt) {
  {
    UiLanguageScope english(kUiEnglish);
    EXPECT_EQ(display_cancelled(), "The user stopped the backup");
  }
  EXPECT_EQ(display_cancelled(), "Копирование остановлено пользователем");
  Error io = cancelled_io_error();
  EXPECT_EQ(io.kind(), ErrorKind::Other);
  EXPECT_EQ(io.text(), "Копирование остановлено пользователем");
  ASSERT_NE(io.cause(), nullptr);
  EXPECT_EQ(io.cause()->kind(), ErrorKind::Cancelled);
  EXPECT_TRUE(is_cancelled_error(io));
  EXPECT_TRUE(is_cancelled_error(Error::cancelled()));
  // The check looks one cause deep, so a further wrapping is no longer recognised.
  EXPECT_FALSE(is_cancelled_error(io.context("outer")));
}

// --- Socket registration ----------------------------------------------------

TEST(SocketRegistrationTest, WithoutACurrentTokenNothingIsKept) {
  testing::LoopbackPair pair = testing::connect_loopback_pair();
  Result<SocketRegistrationPtr> reg = register_cancel_socket(pair.client.get());
  ASSERT_TRUE(reg.has_value());
  EXPECT_EQ(*reg, nullptr);
}

TEST(SocketRegistrationTest, CancelledTokenRefusesTheSocket) {
  testing::LoopbackPair pair = testing::connect_loopback_pair();
  auto token = CancelToken::create();
  request_cancel(*token);
  CancelScope scope(token);
  Result<SocketRegistrationPtr> reg = register_cancel_socket(pair.client.get());
  ASSERT_FALSE(reg.has_value());
  EXPECT_TRUE(is_cancelled_error(reg.error()));
  EXPECT_EQ(reg.error().kind(), ErrorKind::Other);
}

// The active token matters here: without one, registration returns null before it looks at the
// descriptor, and -1 would pass.
TEST(SocketRegistrationTest, BadDescriptorGivesTheSystemError) {
  auto token = CancelToken::create();
  CancelScope scope(token);
  Result<SocketRegistrationPtr> reg = register_cancel_socket(-1);
  ASSERT_FALSE(reg.has_value());
  EXPECT_EQ(reg.error().os_code(), EBADF);
}

TEST(SocketRegistrationTest, BlockedRecvReturnsAtOnceOnCancel) {
  testing::LoopbackPair pair = testing::connect_loopback_pair();
  auto token = CancelToken::create();
  // Declared outside the scope because the token keeps only a weak reference. The later cancel
  // works with no current token, since the socket belongs to the token and not to the scope.
  SocketRegistrationPtr reg;
  {
    CancelScope scope(token);
    reg = MUST(register_cancel_socket(pair.client.get()));
    ASSERT_NE(reg, nullptr);
  }
  std::atomic<bool> returned{false};
  // Neither a byte count nor recv's own -1, so an untouched value would be noticed.
  ssize_t got = -2;
  std::thread reader([&] {
    char byte;
    got = ::recv(pair.client.get(), &byte, 1, 0);
    returned = true;
  });
  // Gives the reader time to block in recv, so that the cancel has a waiting call to interrupt.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(returned.load());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(request_cancel(*token));
  reader.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(got, 0);  // end of stream: the connection was shut down
  // The peer sees the connection end as well.
  char byte;
  EXPECT_EQ(::recv(pair.server.get(), &byte, 1, 0), 0);
}

// Leaving the block closes the duplicate descriptor and expires the token's weak reference. The
// cancel then finds nothing to shut down, and the original descriptor still receives.
TEST(SocketRegistrationTest, DroppedRegistrationIsNotShutDown) {
  testing::LoopbackPair pair = testing::connect_loopback_pair();
  auto token = CancelToken::create();
  {
    CancelScope scope(token);
    SocketRegistrationPtr reg = MUST(register_cancel_socket(pair.client.get()));
  }
  request_cancel(*token);
  ASSERT_EQ(::send(pair.server.get(), "x", 1, 0), 1);
  char byte = 0;
  EXPECT_EQ(::recv(pair.client.get(), &byte, 1, 0), 1);
  EXPECT_EQ(byte, 'x');
}

// The registration is still alive here, so the state alone protects the connection: request_cancel
// fails its exchange and returns before it reaches the socket list.
TEST(SocketRegistrationTest, CancelAfterFinishShutsNothingDown) {
  testing::LoopbackPair pair = testing::connect_loopback_pair();
  auto token = CancelToken::create();
  CancelScope scope(token);
  SocketRegistrationPtr reg = MUST(register_cancel_socket(pair.client.get()));
  MUST(finish_current_token());
  EXPECT_FALSE(request_cancel(*token));
  ASSERT_EQ(::send(pair.client.get(), "y", 1, 0), 1);
  char byte = 0;
  EXPECT_EQ(::recv(pair.server.get(), &byte, 1, 0), 1);
}

}  // namespace
}  // namespace moor

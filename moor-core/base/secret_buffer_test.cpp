#include <gtest/gtest.h>

#include "moor-core/base/byte_stream.h"
#include "moor-core/base/secret_buffer.h"

namespace moor {
namespace {

TEST(SecretBufferTest, GrowsKeepsContentAndCopiesOnlyOnRequest) {
  SecretBuffer s("abc");
  const char* first = s.data();
  for (int i = 0; i < 100; ++i) s.push_back('x');
  EXPECT_NE(s.data(), first);  // moved to a larger allocation
  EXPECT_EQ(s.view(), "abc" + std::string(100, 'x'));
  EXPECT_GE(s.capacity(), s.size());

  SecretBuffer copy = s.clone();
  EXPECT_TRUE(copy == s);
  EXPECT_NE(copy.data(), s.data());
  static_assert(!std::is_copy_constructible_v<SecretBuffer>);
  static_assert(!std::is_copy_assignable_v<SecretBuffer>);

  SecretBuffer moved = std::move(s);
  EXPECT_TRUE(s.empty());  // NOLINT: a moved-from buffer is empty by contract
  EXPECT_EQ(s.capacity(), 0u);
  EXPECT_EQ(moved.size(), 103u);
}

TEST(SecretBufferTest, ResizeClearAndCompare) {
  SecretBuffer s("secret");
  s.resize(3);
  EXPECT_EQ(s.view(), "sec");
  s.resize(5);
  EXPECT_EQ(s.view(), std::string_view("sec\0\0", 5));
  std::size_t capacity = s.capacity();
  s.clear();
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.capacity(), capacity);
  // The wiped allocation holds zeros where the secret was.
  EXPECT_EQ(std::string_view(s.data(), 3), std::string_view("\0\0\0", 3));
  s.assign("new");
  EXPECT_TRUE(s.equals("new"));
  EXPECT_FALSE(s.equals("ne"));
  EXPECT_FALSE(s.equals("nex"));
  EXPECT_EQ(SecretBuffer().view(), "");
}

TEST(SecretBufferTest, TakeSecretWipesTheStringsWholeCapacity) {
  // The tail past the short secret still holds the longer text typed before it.
  std::string typed = "a much longer passphrase typed first";
  typed.resize(4);
  const char* storage = typed.data();
  const std::size_t capacity = typed.capacity();
  SecretBuffer secret = take_secret(typed);
  EXPECT_TRUE(secret.equals("a mu"));
  EXPECT_TRUE(typed.empty());
  ASSERT_EQ(typed.data(), storage);  // emptied in place, so the old bytes are still there to check
  EXPECT_EQ(std::string_view(storage, capacity), std::string(capacity, '\0'));
}

}  // namespace
}  // namespace moor

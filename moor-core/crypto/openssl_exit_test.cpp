// A process that ends while a detached thread is inside OpenSSL exits
// cleanly: OpenSSL's state is not freed under the thread.
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "moor-core/crypto/openssl_exit.h"
#include "moor-core/crypto/random.h"
#include "moor-core/crypto/sha256.h"

namespace moor::crypto {
namespace {

// Runs in a child of the test below: a detached thread draws random bytes
// and hashes them for ever, and the test returns while it does.
TEST(OpensslExitHelper, ReturnsWhileADetachedThreadUsesOpenssl) {
  if (std::getenv("MOOR_OPENSSL_EXIT_HELPER") == nullptr) GTEST_SKIP() << "runs as a child process";
  keep_openssl_until_exit();
  static std::atomic<bool> running{false};
  std::thread([] {
    std::array<std::uint8_t, 64> bytes{};
    for (;;) {
      if (!random_bytes(bytes)) std::abort();
      Sha256 digest;
      digest.update(bytes);
      (void)digest.finish_hex();
      running = true;
    }
  }).detach();
  while (!running) std::this_thread::yield();
}

TEST(OpensslExitTest, TheProcessEndsCleanlyWhileADetachedThreadIsInsideOpenssl) {
  std::array<char, 4096> self{};
  ASSERT_GT(::readlink("/proc/self/exe", self.data(), self.size() - 1), 0);
  for (int run = 0; run < 10; ++run) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::setenv("MOOR_OPENSSL_EXIT_HELPER", "1", 1);
      ::execl(self.data(), self.data(), "--gtest_filter=OpensslExitHelper.*", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "run " << run << " ended by signal " << WTERMSIG(status);
    ASSERT_EQ(WEXITSTATUS(status), 0) << "run " << run;
  }
}

}  // namespace
}  // namespace moor::crypto

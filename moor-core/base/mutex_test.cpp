/*
 * Checks that CondVar waits give the mutex back held and that timed waits report the predicate's
 * value, on a Handoff whose value is touched under its mutex.
 */
#include "moor-core/base/mutex.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace moor {
namespace {

using namespace std::chrono_literals;

struct Handoff {
  Mutex mutex;
  CondVar changed;
  int value GUARDED_BY(mutex) = 0;
};

TEST(MutexTest, AWaitReturnsWithTheLockHeldOnceThePredicateHolds) {
  Handoff h;
  // Notified after each step, outside the lock; the waiter sleeps through
  // the steps it does not wait for.
  std::thread producer([&] {
    for (int i = 1; i <= 3; ++i) {
      MutexLock lock(h.mutex);
      h.value = i;
      lock.unlock();
      h.changed.notify_all();
    }
  });
  {
    MutexLock lock(h.mutex);
    // If the producer has already stored 3, the predicate is true at once and the wait does not
    // sleep, so a notification sent earlier is not missed.
    h.changed.wait(h.mutex, [&]() REQUIRES(h.mutex) { return h.value == 3; });
    EXPECT_EQ(h.value, 3);
    ++h.value;
  }
  producer.join();
  MutexLock lock(h.mutex);
  EXPECT_EQ(h.value, 4);
}

TEST(MutexTest, TimedWaitsReturnThePredicate) {
  Handoff h;
  MutexLock lock(h.mutex);
  // The value is still 0 and no other thread changes it, so the time runs out.
  EXPECT_FALSE(h.changed.wait_for(h.mutex, 1ms, [&]() REQUIRES(h.mutex) { return h.value > 0; }));
  EXPECT_FALSE(h.changed.wait_until(h.mutex, std::chrono::steady_clock::now() + 1ms,
                                    [&]() REQUIRES(h.mutex) { return h.value > 0; }));
  h.value = 1;
  // Already true, so this returns without waiting the hour.
  EXPECT_TRUE(h.changed.wait_for(h.mutex, 1h, [&]() REQUIRES(h.mutex) { return h.value > 0; }));
}

}  // namespace
}  // namespace moor

#pragma once

// A one-permit lock for the coroutines of one single-threaded Asio runtime:
// waiters queue in order and a waiting coroutine lets the others run. Its
// wait ends early when the surrounding operation is cancelled through Asio's
// cancellation slot (race_with_cancellation); a cancelled waiter leaves the
// queue, and a permit handed to a waiter whose result is dropped goes on to
// the next one.
//
// Threads: the runtime's thread only. The lock must outlive its guards.

#include <deque>
#include <memory>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include "moor-core/base/result.h"

namespace moor::web {

class AsyncLock;

// Holds the permit; releases it when dropped. Move-only.
class AsyncLockGuard {
 public:
  AsyncLockGuard() = default;
  explicit AsyncLockGuard(AsyncLock* lock) : m_lock(lock) {}
  AsyncLockGuard(AsyncLockGuard&& other) noexcept : m_lock(other.m_lock) { other.m_lock = nullptr; }
  AsyncLockGuard& operator=(AsyncLockGuard&& other) noexcept;
  AsyncLockGuard(const AsyncLockGuard&) = delete;
  AsyncLockGuard& operator=(const AsyncLockGuard&) = delete;
  ~AsyncLockGuard() { release(); }
  void release();

 private:
  AsyncLock* m_lock = nullptr;
};

class AsyncLock {
 public:
  // The permit, at once when free, else after the earlier waiters. Fails
  // with Cancelled only when the wait was cancelled.
  boost::asio::awaitable<Result<AsyncLockGuard>> lock();

 private:
  friend class AsyncLockGuard;
  struct Waiter {
    std::unique_ptr<boost::asio::steady_timer> timer;
    bool granted = false;
    bool abandoned = false;
  };
  void unlock();

  bool m_locked = false;
  std::deque<std::shared_ptr<Waiter>> m_waiters;
};

}  // namespace moor::web

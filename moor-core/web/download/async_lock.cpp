/*
 * Passes one permit among coroutines through a queue of timers set to the latest possible time:
 * lock parks a waiter on its timer, and unlock wakes it by cancelling that timer.
 */
#include "moor-core/web/download/async_lock.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace moor::web {

namespace asio = boost::asio;

AsyncLockGuard& AsyncLockGuard::operator=(AsyncLockGuard&& other) noexcept {
  if (this != &other) {
    release();
    m_lock = other.m_lock;
    other.m_lock = nullptr;
  }
  return *this;
}

void AsyncLockGuard::release() {
  if (m_lock != nullptr) std::exchange(m_lock, nullptr)->unlock();
}

void AsyncLock::unlock() {
  while (!m_waiters.empty()) {
    std::shared_ptr<Waiter> next = std::move(m_waiters.front());
    m_waiters.pop_front();
    // A cancelled waiter stays queued until an unlock reaches it; a permit given to it now would
    // be lost.
    if (next->abandoned) continue;
    // The permit passes straight on; the lock stays taken.
    next->granted = true;
    next->timer->cancel();
    return;
  }
  m_locked = false;
}

asio::awaitable<Result<AsyncLockGuard>> AsyncLock::lock() {
  if (!m_locked) {
    m_locked = true;
    co_return AsyncLockGuard(this);
  }
  auto waiter = std::make_shared<Waiter>();
  waiter->timer =
      std::make_unique<asio::steady_timer>(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
  m_waiters.push_back(waiter);
  (void)co_await waiter->timer->async_wait(asio::as_tuple(asio::use_awaitable));
  // The flag tells a grant from a cancellation, since both end the wait early. A grant wins if
  // both happened.
  if (waiter->granted) co_return AsyncLockGuard(this);
  waiter->abandoned = true;
  co_return Error::cancelled();
}

}  // namespace moor::web

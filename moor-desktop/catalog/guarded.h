#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

#include "moor-core/base/mutex.h"
#include "moor-core/base/result.h"

namespace moor::desktop {

// The error of locking a Guarded value whose earlier holder failed inside:
// "poisoned lock: another task failed inside" (the same in both languages),
// reason CatalogLockPoisoned.
[[nodiscard]] Error poisoned_lock_error();
// True when the error or one of its causes is poisoned_lock_error().
[[nodiscard]] bool is_poisoned_lock(const Error& error);

// A value behind a mutex that remembers when a holder failed mid-way: a
// guard dropped while an exception unwinds through it (an unexpected internal
// failure) poisons the value, and every later lock() fails with
// poisoned_lock_error() and does nothing. A holder that returns an ordinary
// error releases it normally. Any thread.
template <class T>
class Guarded {
 public:
  // Owns the lock while it lives; gives access to the value.
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : m_owner(std::exchange(other.m_owner, nullptr)),
          m_lock(std::move(other.m_lock)),
          m_exceptions(other.m_exceptions) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (m_owner != nullptr && std::uncaught_exceptions() > m_exceptions) m_owner->m_poisoned.store(true);
    }

    // The guard holds the owner's mutex for as long as it lives, which the
    // analysis cannot follow through the move into the guard.
    T& operator*() const NO_THREAD_SAFETY_ANALYSIS { return m_owner->m_value; }
    T* operator->() const NO_THREAD_SAFETY_ANALYSIS { return &m_owner->m_value; }

   private:
    friend class Guarded;
    Guard(Guarded* owner, std::unique_lock<Mutex> lock)
        : m_owner(owner), m_lock(std::move(lock)), m_exceptions(std::uncaught_exceptions()) {}

    Guarded* m_owner;
    std::unique_lock<Mutex> m_lock;
    int m_exceptions;
  };

  template <class... A>
  explicit Guarded(A&&... args) : m_value(std::forward<A>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Waits for the mutex. Failure: poisoned_lock_error() (the mutex is
  // released again, the value untouched).
  [[nodiscard]] Result<Guard> lock() {
    std::unique_lock<Mutex> lock(m_mutex);
    if (m_poisoned.load()) return poisoned_lock_error();
    return Guard(this, std::move(lock));
  }

  // Locks, runs body(T&) -> Result<R>, unlocks.
  template <class F>
  auto with(F&& body) -> std::invoke_result_t<F&, T&> {
    using R = std::invoke_result_t<F&, T&>;
    Result<Guard> guard = lock();
    if (!guard) return R(std::move(guard).error());
    return body(**guard);
  }

  [[nodiscard]] bool is_poisoned() const { return m_poisoned.load(); }

 private:
  Mutex m_mutex;
  std::atomic<bool> m_poisoned{false};
  T m_value GUARDED_BY(m_mutex);
};

}  // namespace moor::desktop

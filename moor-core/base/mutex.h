#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "moor-core/base/thread_annotations.h"

namespace moor {

// std::mutex that clang's thread-safety analysis knows as a lock, so fields
// marked GUARDED_BY(it) are checked (make thread-safety). Not recursive.
// Prefer MutexLock to lock() and unlock(); they exist for std::unique_lock
// and std::scoped_lock, which the analysis does not follow.
class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { m_mutex.lock(); }
  void unlock() RELEASE() { m_mutex.unlock(); }

 private:
  friend class CondVar;
  std::mutex m_mutex;
};

// Holds a Mutex from construction to the end of its scope. unlock() gives it
// back early (to notify or to work outside the lock) and lock() takes it
// again; the scope's end releases it only when held.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
  ~MutexLock() RELEASE() {
    if (m_locked) m_mutex.unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // Gives the mutex back; only while held.
  void unlock() RELEASE() {
    m_mutex.unlock();
    m_locked = false;
  }
  // Takes the mutex again after unlock().
  void lock() ACQUIRE() {
    m_mutex.lock();
    m_locked = true;
  }

 private:
  Mutex& m_mutex;
  bool m_locked = true;
};

// std::condition_variable over a Mutex. Every wait needs the mutex held (by
// a MutexLock) and returns with it held again. A predicate reads guarded
// fields with the lock held, and says so: [&]() REQUIRES(m_mutex) { ... }.
class CondVar {
 public:
  CondVar() = default;
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  void notify_one() noexcept { m_cv.notify_one(); }
  void notify_all() noexcept { m_cv.notify_all(); }

  // Waits until `ready()` is true.
  template <class Predicate>
  void wait(Mutex& mutex, Predicate ready) REQUIRES(mutex) {
    Adopted held(mutex);
    m_cv.wait(held.lock, std::move(ready));
  }
  // Waits for a notification or until `timeout` has passed; either may also
  // end early (a spurious wake-up).
  template <class Rep, class Period>
  std::cv_status wait_for(Mutex& mutex, const std::chrono::duration<Rep, Period>& timeout) REQUIRES(mutex) {
    Adopted held(mutex);
    return m_cv.wait_for(held.lock, timeout);
  }
  // Waits until `ready()` is true or `timeout` has passed; returns ready().
  template <class Rep, class Period, class Predicate>
  bool wait_for(Mutex& mutex, const std::chrono::duration<Rep, Period>& timeout, Predicate ready) REQUIRES(mutex) {
    Adopted held(mutex);
    return m_cv.wait_for(held.lock, timeout, std::move(ready));
  }
  // Waits until `ready()` is true or `deadline` has passed; returns ready().
  template <class Clock, class Duration, class Predicate>
  bool wait_until(Mutex& mutex, const std::chrono::time_point<Clock, Duration>& deadline, Predicate ready)
      REQUIRES(mutex) {
    Adopted held(mutex);
    return m_cv.wait_until(held.lock, deadline, std::move(ready));
  }

 private:
  // The caller's hold on the mutex, lent to std::condition_variable for one
  // wait and left held (never unlocked here), also when a predicate throws.
  struct Adopted {
    explicit Adopted(Mutex& mutex) : lock(mutex.m_mutex, std::adopt_lock) {}
    ~Adopted() { lock.release(); }
    Adopted(const Adopted&) = delete;
    Adopted& operator=(const Adopted&) = delete;
    std::unique_lock<std::mutex> lock;
  };

  std::condition_variable m_cv;
};

}  // namespace moor

#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "moor-core/base/mutex.h"

namespace moor::database {

// A channel of at most `capacity` waiting messages between one sending
// thread and one receiving thread. Dropping the sender closes the channel
// (the receiver sees Closed once the queue is empty); dropping the receiver
// makes every blocked and later send fail, so a sender never waits for a
// reader that is gone.
template <class T>
class BoundedChannel {
 public:
  enum class Status { Message, Timeout, Closed };

  explicit BoundedChannel(std::size_t capacity) : m_capacity(capacity) {}

  // Blocks while the channel is full; false (message dropped) once the
  // receiver is gone. Sender's thread.
  bool send(T message) {
    MutexLock lock(m_mutex);
    m_space.wait(m_mutex, [&]() REQUIRES(m_mutex) { return m_receiver_gone || m_queue.size() < m_capacity; });
    if (m_receiver_gone) return false;
    m_queue.push_back(std::move(message));
    m_ready.notify_one();
    return true;
  }

  // Waits at most `timeout` for a message. Receiver's thread.
  Status receive_for(std::chrono::nanoseconds timeout, std::optional<T>& out) {
    MutexLock lock(m_mutex);
    m_ready.wait_for(m_mutex, timeout, [&]() REQUIRES(m_mutex) { return m_sender_gone || !m_queue.empty(); });
    return take(out);
  }
  // Takes a waiting message without blocking.
  Status try_receive(std::optional<T>& out) {
    MutexLock lock(m_mutex);
    return take(out);
  }

  void close_sender() {
    MutexLock lock(m_mutex);
    m_sender_gone = true;
    m_ready.notify_all();
  }
  void close_receiver() {
    MutexLock lock(m_mutex);
    m_receiver_gone = true;
    m_queue.clear();
    m_space.notify_all();
  }

 private:
  Status take(std::optional<T>& out) REQUIRES(m_mutex) {
    if (!m_queue.empty()) {
      out.emplace(std::move(m_queue.front()));
      m_queue.pop_front();
      m_space.notify_one();
      return Status::Message;
    }
    return m_sender_gone ? Status::Closed : Status::Timeout;
  }

  const std::size_t m_capacity;
  Mutex m_mutex;
  CondVar m_ready;
  CondVar m_space;
  std::deque<T> m_queue GUARDED_BY(m_mutex);
  bool m_sender_gone GUARDED_BY(m_mutex) = false;
  bool m_receiver_gone GUARDED_BY(m_mutex) = false;
};

}  // namespace moor::database

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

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
    std::unique_lock lock(m_mutex);
    m_space.wait(lock, [&] { return m_receiver_gone || m_queue.size() < m_capacity; });
    if (m_receiver_gone) return false;
    m_queue.push_back(std::move(message));
    m_ready.notify_one();
    return true;
  }

  // Waits at most `timeout` for a message. Receiver's thread.
  Status receive_for(std::chrono::nanoseconds timeout, std::optional<T>& out) {
    std::unique_lock lock(m_mutex);
    m_ready.wait_for(lock, timeout, [&] { return m_sender_gone || !m_queue.empty(); });
    return take(out);
  }
  // Takes a waiting message without blocking.
  Status try_receive(std::optional<T>& out) {
    std::lock_guard lock(m_mutex);
    return take(out);
  }

  void close_sender() {
    std::lock_guard lock(m_mutex);
    m_sender_gone = true;
    m_ready.notify_all();
  }
  void close_receiver() {
    std::lock_guard lock(m_mutex);
    m_receiver_gone = true;
    m_queue.clear();
    m_space.notify_all();
  }

 private:
  Status take(std::optional<T>& out) {
    if (!m_queue.empty()) {
      out.emplace(std::move(m_queue.front()));
      m_queue.pop_front();
      m_space.notify_one();
      return Status::Message;
    }
    return m_sender_gone ? Status::Closed : Status::Timeout;
  }

  const std::size_t m_capacity;
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::condition_variable m_space;
  std::deque<T> m_queue;          // guarded by m_mutex
  bool m_sender_gone = false;     // guarded by m_mutex
  bool m_receiver_gone = false;   // guarded by m_mutex
};

}  // namespace moor::database

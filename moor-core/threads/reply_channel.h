#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "moor-core/base/mutex.h"

namespace moor {

namespace detail {
template <class T>
struct ReplySlot {
  Mutex mutex;
  CondVar ready;
  std::optional<T> value GUARDED_BY(mutex);
  bool receiver_gone GUARDED_BY(mutex) = false;
};
}  // namespace detail

template <class T>
class ReplyReceiver;

// The sending end of a one-shot reply from a worker thread to the thread
// that started it. Move-only; used by one thread.
template <class T>
class ReplySender {
 public:
  explicit ReplySender(std::shared_ptr<detail::ReplySlot<T>> slot) : m_slot(std::move(slot)) {}

  // Hands the value over; never waits. False when the receiver is gone: the
  // value is then dropped here (secrets inside included), with no report.
  bool send(T value) {
    MutexLock lock(m_slot->mutex);
    if (m_slot->receiver_gone) {
      lock.unlock();
      return false;  // `value` is destroyed on return, outside the lock
    }
    m_slot->value.emplace(std::move(value));
    m_slot->ready.notify_all();
    return true;
  }

 private:
  std::shared_ptr<detail::ReplySlot<T>> m_slot;
};

// The receiving end. Dropping it tells the sender that nobody waits any
// more. Move-only; used by one thread.
template <class T>
class ReplyReceiver {
 public:
  explicit ReplyReceiver(std::shared_ptr<detail::ReplySlot<T>> slot) : m_slot(std::move(slot)) {}
  ReplyReceiver(ReplyReceiver&&) noexcept = default;
  ReplyReceiver& operator=(ReplyReceiver&&) = delete;
  ReplyReceiver(const ReplyReceiver&) = delete;
  ReplyReceiver& operator=(const ReplyReceiver&) = delete;
  ~ReplyReceiver() {
    if (!m_slot) return;
    std::optional<T> unclaimed;  // dropped outside the lock
    MutexLock lock(m_slot->mutex);
    m_slot->receiver_gone = true;
    unclaimed.swap(m_slot->value);
  }

  // The value when it arrives within `wait`, else nothing (it may still come).
  [[nodiscard]] std::optional<T> wait_for(std::chrono::milliseconds wait) {
    MutexLock lock(m_slot->mutex);
    m_slot->ready.wait_for(m_slot->mutex, wait,
                           [this]() REQUIRES(m_slot->mutex) { return m_slot->value.has_value(); });
    std::optional<T> out;
    out.swap(m_slot->value);
    return out;
  }

 private:
  std::shared_ptr<detail::ReplySlot<T>> m_slot;
};

// A new one-shot channel: (sender, receiver).
template <class T>
[[nodiscard]] std::pair<ReplySender<T>, ReplyReceiver<T>> make_reply_channel() {
  auto slot = std::make_shared<detail::ReplySlot<T>>();
  return {ReplySender<T>(slot), ReplyReceiver<T>(slot)};
}

}  // namespace moor

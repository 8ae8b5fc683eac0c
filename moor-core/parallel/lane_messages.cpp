/*
 * Carries lane workers' events and retry notices to the batch thread: senders queue under a mutex,
 * and the relay swaps the queue out, then calls the sinks with the mutex released.
 */
#include "moor-core/parallel/lane_messages.h"

#include <utility>

#include "moor-core/retry/retry_notice.h"
#include "moor-core/transfer/transfer_event_sink.h"

namespace moor {

void LaneMessageChannel::send(LaneMessage message) {
  MutexLock lock(m_mutex);
  if (!m_closed) m_queue.push_back(std::move(message));
}

bool LaneMessageChannel::take_all(std::vector<LaneMessage>& out) {
  out.clear();
  MutexLock lock(m_mutex);
  if (m_queue.empty()) return false;
  out.swap(m_queue);
  return true;
}

void LaneMessageChannel::close_receiver() {
  // Declared before the lock, so it is destroyed after the unlock and the queued messages are
  // freed without holding up senders.
  std::vector<LaneMessage> dropped;
  MutexLock lock(m_mutex);
  m_closed = true;
  dropped.swap(m_queue);
}

void relay_lane_messages(LaneMessageChannel& channel) {
  // Called on every wait of the batch thread: no allocation when idle.
  std::vector<LaneMessage> messages;
  if (!channel.take_all(messages)) return;
  for (const LaneMessage& message : messages) {
    if (const Event* event = std::get_if<Event>(&message)) {
      emit_transfer_event(*event);
    } else {
      const auto& retry = std::get<LaneRetry>(message);
      notify_retry(retry.label, retry.attempt);
    }
  }
}

}  // namespace moor

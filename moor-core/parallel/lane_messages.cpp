#include "moor-core/parallel/lane_messages.h"

#include <utility>

#include "moor-core/retry/retry_notice.h"
#include "moor-core/transfer/transfer_event_sink.h"

namespace moor {

void LaneMessageChannel::send(LaneMessage message) {
  std::lock_guard lock(m_mutex);
  if (!m_closed) m_queue.push_back(std::move(message));
}

std::deque<LaneMessage> LaneMessageChannel::take_all() {
  std::lock_guard lock(m_mutex);
  return std::exchange(m_queue, {});
}

void LaneMessageChannel::close_receiver() {
  std::deque<LaneMessage> dropped;
  std::lock_guard lock(m_mutex);
  m_closed = true;
  dropped.swap(m_queue);
}

void relay_lane_messages(LaneMessageChannel& channel) {
  for (const LaneMessage& message : channel.take_all()) {
    if (const Event* event = std::get_if<Event>(&message)) {
      emit_transfer_event(*event);
    } else {
      const auto& retry = std::get<LaneRetry>(message);
      notify_retry(retry.label, retry.attempt);
    }
  }
}

}  // namespace moor

#pragma once

#include <string>
#include <variant>
#include <vector>

#include "moor-core/base/mutex.h"
#include "moor-core/records/event.h"

namespace moor {

// A retry notice of a lane worker, relayed to the batch's thread.
struct LaneRetry {
  std::string label;
  unsigned attempt = 0;
};

// What a lane worker's relaying sinks send to the batch's thread: a copy of a
// transfer event, or a retry notice.
using LaneMessage = std::variant<Event, LaneRetry>;

// The unbounded channel from the workers' relaying sinks (many senders) to
// the batch's thread (one receiver). Sending never blocks a worker. The
// channel lives on the batch's thread for the whole batch call, so it
// outlives every worker.
class LaneMessageChannel {
 public:
  // Queues a message; any thread. Drops it silently when the receiver is
  // closed (the relay loses nothing else).
  void send(LaneMessage message);
  // Moves everything waiting now into `out` (emptied first), without
  // blocking; false when nothing was waiting. Receiver's thread only.
  bool take_all(std::vector<LaneMessage>& out);
  // No further messages are kept; what is queued is dropped.
  void close_receiver();

 private:
  Mutex m_mutex;
  std::vector<LaneMessage> m_queue GUARDED_BY(m_mutex);
  bool m_closed GUARDED_BY(m_mutex) = false;
};

// Drains what is waiting now, without blocking: each Event goes to the
// calling thread's transfer sink (emit_transfer_event), each retry notice to
// its retry-notice sink when it has one. Batch thread only; the channel's
// lock is not held while the sinks run.
void relay_lane_messages(LaneMessageChannel& channel);

}  // namespace moor

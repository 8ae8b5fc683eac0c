#pragma once

#include <functional>
#include <memory>

#include "moor-core/records/event.h"

namespace moor {

// Receives the transfer events of the calling thread. It gets a read-only
// reference valid only during the call (copy the event to keep it), returns
// nothing, and what goes wrong inside it is its own affair.
using TransferEventSink = std::function<void(const Event&)>;
// Held by shared reference so that a sink may replace the thread's sink while
// it runs; never handed to another thread.
using TransferEventSinkRef = std::shared_ptr<const TransferEventSink>;

// The calling thread's sink slot: empty when the thread starts, released when
// it ends. For callers that swap the sink in place.
[[nodiscard]] TransferEventSinkRef& transfer_event_slot();

// Makes `sink` (possibly none) the thread's sink and drops the previous one.
void install_transfer_sink(TransferEventSinkRef sink);

// Passes a ready event to the thread's sink, if any. The slot is not held
// during the call, so the sink may install or remove the thread's sink.
void emit_transfer_event(const Event& event);

// Installs a sink for a piece of work (the job runner, a lane worker) and puts
// the previous one back on every way out. Same thread only.
class TransferSinkScope {
 public:
  explicit TransferSinkScope(TransferEventSink sink);
  ~TransferSinkScope();
  TransferSinkScope(const TransferSinkScope&) = delete;
  TransferSinkScope& operator=(const TransferSinkScope&) = delete;

 private:
  TransferEventSinkRef m_previous;
};

}  // namespace moor

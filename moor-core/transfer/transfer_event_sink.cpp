/*
 * Keeps one event sink per thread: emitting calls it, and a scope swaps in another and later
 * restores the earlier one, so nested scopes must end in reverse order.
 */
#include "moor-core/transfer/transfer_event_sink.h"

namespace moor {
namespace {
thread_local TransferEventSinkRef t_transfer_sink;
}

TransferEventSinkRef& transfer_event_slot() { return t_transfer_sink; }

void install_transfer_sink(TransferEventSinkRef sink) { t_transfer_sink = std::move(sink); }

void emit_transfer_event(const Event& event) {
  if (!t_transfer_sink) return;
  // Our own reference keeps the sink alive if it replaces itself meanwhile.
  TransferEventSinkRef sink = t_transfer_sink;
  (*sink)(event);
}

TransferSinkScope::TransferSinkScope(TransferEventSink sink) {
  TransferEventSinkRef& slot = transfer_event_slot();
  m_previous = std::move(slot);
  // An empty function is not wrapped: the pointer would be non-null, pass the check in
  // emit_transfer_event and throw std::bad_function_call when called.
  if (sink)
    slot = std::make_shared<const TransferEventSink>(std::move(sink));
  else
    slot.reset();
}

TransferSinkScope::~TransferSinkScope() { install_transfer_sink(std::move(m_previous)); }

}  // namespace moor

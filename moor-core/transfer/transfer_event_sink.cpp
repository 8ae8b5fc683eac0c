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

TransferSinkScope::TransferSinkScope(TransferEventSink sink) : m_previous(std::move(t_transfer_sink)) {
  if (sink)
    t_transfer_sink = std::make_shared<const TransferEventSink>(std::move(sink));
  else
    t_transfer_sink.reset();
}

TransferSinkScope::~TransferSinkScope() { install_transfer_sink(std::move(m_previous)); }

}  // namespace moor

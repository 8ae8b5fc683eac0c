/*
 * Follows one transfer from its Started event to its ending, sending each event to the calling
 * thread's sink. start_transfer returns a handle that carries the event; progress, completion and
 * skipping update that same event and emit it again. A handle destroyed or overwritten before its
 * ending reports one itself, Stopped if the current token is cancelled and Failed otherwise.
 */
#include "moor-core/transfer/transfer_handle.h"

#include "moor-core/base/text_pair.h"
#include "moor-core/base/utf8.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/texts/job_texts.h"
#include "moor-core/transfer/transfer_event_sink.h"

namespace moor {
namespace {

std::uint64_t whole_ms_since(MonotonicInstant from, MonotonicInstant to) {
  // Without this a negative difference would turn into a huge unsigned number. Fractions are cut
  // off: 1.9 ms gives 1.
  if (to <= from) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

}  // namespace

TransferHandle::TransferHandle(Event event, MonotonicInstant start)
    : m_event(std::move(event)), m_start(start), m_last_progress(start) {}

TransferHandle::TransferHandle(TransferHandle&& other) noexcept
    : m_event(std::move(other.m_event)),
      m_start(other.m_start),
      m_last_progress(other.m_last_progress),
      m_done(other.m_done) {
  // The emptied handle counts as done, so its destructor reports no failure for a transfer that
  // goes on in the new handle.
  other.m_done = true;
}

TransferHandle& TransferHandle::operator=(TransferHandle&& other) noexcept {
  if (this != &other) {
    // The overwritten transfer gets its ending first, while its own event and start time are still
    // in place.
    end_unfinished_transfer(*this);
    m_event = std::move(other.m_event);
    m_start = other.m_start;
    m_last_progress = other.m_last_progress;
    m_done = other.m_done;
    other.m_done = true;
  }
  return *this;
}

TransferHandle::~TransferHandle() { end_unfinished_transfer(*this); }

TransferHandle start_transfer(std::string phase, std::string path, std::optional<std::uint64_t> total,
                              std::uint64_t index, std::uint64_t count) {
  Event event;
  event.phase = std::move(phase);
  event.path = std::move(path);
  event.status = EventStatus::Started;
  event.total = total;
  event.index = index;
  event.count = count;
  emit_transfer_event(event);
  return TransferHandle(std::move(event), monotonic_now());
}

void report_transfer_progress(TransferHandle& handle, std::uint64_t bytes) {
  // Stored before the interval check, so a later event carries the latest count even when this
  // call emits nothing.
  handle.event().bytes = bytes;
  const MonotonicInstant now = monotonic_now();
  if (now - handle.last_progress() < kProgressInterval) return;
  emit_transfer_status(handle, EventStatus::Progress);
  handle.set_last_progress(now);
}

void complete_transfer(TransferHandle& handle) {
  // Set before the event goes out, so that if the sink throws, the destructor does not report a
  // second ending.
  handle.set_done();
  emit_transfer_status(handle, EventStatus::Completed);
}

void skip_transfer(TransferHandle& handle, std::string_view reason) {
  handle.set_done();
  handle.event().reason = std::string(reason);
  emit_transfer_status(handle, EventStatus::Skipped);
}

void emit_transfer_status(TransferHandle& handle, EventStatus status) {
  Event& event = handle.event();
  event.status = status;
  event.elapsed_ms = whole_ms_since(handle.start_instant(), monotonic_now());
  emit_transfer_event(event);
}

void end_unfinished_transfer(TransferHandle& handle) {
  if (handle.done()) return;
  handle.set_done();
  if (current_token_is_cancelled()) {
    handle.event().reason = display_cancelled();
    emit_transfer_status(handle, EventStatus::Stopped);
  } else {
    handle.event().reason = texts::kTransferDidNotFinishSeeJobResultFor.str();
    emit_transfer_status(handle, EventStatus::Failed);
  }
}

// Needs no handle, because a path skipped during the scan has no Started event and no elapsed time
// to report.
void report_scan_skip(const std::filesystem::path& path, std::string_view reason) {
  Event event;
  event.phase = texts::kScanningFiles.str();
  event.path = utf8_lossy(path.native());
  event.status = EventStatus::Skipped;
  event.reason = std::string(reason);
  emit_transfer_event(event);
}

}  // namespace moor

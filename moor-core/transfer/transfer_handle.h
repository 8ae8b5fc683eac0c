#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "moor-core/base/clock.h"
#include "moor-core/records/event.h"

namespace moor {

// One transfer in progress (one file, resource, object or dump), owned by the
// code that performs it and never shared between threads. Emits, through the
// owning thread's transfer sink, exactly one "started", any number of
// "progress" (at most one per 200 ms), and exactly one end: "completed",
// "skipped", or, when dropped unfinished, "stopped" (the thread's cancel token
// is cancelled) or "failed" (any other reason; the error itself travels as
// the job's error). Move-only; a moved-from handle emits nothing.
class TransferHandle {
 public:
  TransferHandle(Event event, MonotonicInstant start);
  TransferHandle(TransferHandle&& other) noexcept;
  TransferHandle& operator=(TransferHandle&& other) noexcept;
  TransferHandle(const TransferHandle&) = delete;
  TransferHandle& operator=(const TransferHandle&) = delete;
  ~TransferHandle();

  [[nodiscard]] const Event& event() const { return m_event; }
  // For copy loops that apply the steps inline (store bytes, throttle, emit).
  [[nodiscard]] Event& event() { return m_event; }
  [[nodiscard]] MonotonicInstant start_instant() const { return m_start; }
  [[nodiscard]] MonotonicInstant last_progress() const { return m_last_progress; }
  void set_last_progress(MonotonicInstant at) { m_last_progress = at; }
  [[nodiscard]] bool done() const { return m_done; }
  void set_done() { m_done = true; }

 private:
  Event m_event;
  MonotonicInstant m_start;
  MonotonicInstant m_last_progress;
  bool m_done = false;
};

// The shortest time between two "progress" events of one transfer.
inline constexpr std::chrono::milliseconds kProgressInterval{200};

// Emits "started" (bytes 0, elapsed 0, empty reason) and returns the running
// handle, whose clock starts right after that emission. Calling thread only.
[[nodiscard]] TransferHandle start_transfer(std::string phase, std::string path, std::optional<std::uint64_t> total,
                                            std::uint64_t index, std::uint64_t count);

// Stores `bytes`; emits "progress" only when at least 200 ms passed since the
// last "progress" (or the start). Cheap when it emits nothing: no allocation,
// no access to the sink slot.
void report_transfer_progress(TransferHandle& handle, std::uint64_t bytes);

// Ends the transfer: sets done and emits "completed" with the last bytes.
void complete_transfer(TransferHandle& handle);
// Ends the transfer: sets done, keeps `reason` and emits "skipped".
void skip_transfer(TransferHandle& handle, std::string_view reason);

// Sets the status, sets elapsed_ms from the start, and emits the event.
void emit_transfer_status(TransferHandle& handle, EventStatus status);

// What dropping an unfinished handle does: "stopped" with the Cancelled text
// when the thread's current token is cancelled, else "failed" with "The
// transfer did not finish. See the job result for details", in the thread's
// interface language. Does nothing for a handle that is done.
void end_unfinished_transfer(TransferHandle& handle);

// One "skipped" event outside any transfer, for an entry that a folder scan
// passes over: phase "Scanning files", the path as UTF-8 text (bytes that are
// not UTF-8 become U+FFFD), every number 0, no total.
void report_scan_skip(const std::filesystem::path& path, std::string_view reason);

}  // namespace moor

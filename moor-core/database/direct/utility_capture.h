#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/database/direct/bounded_channel.h"
#include "moor-core/platform/child_process.h"
#include "moor-core/platform/file_handle.h"

namespace moor::database {

// The limits of one utility run: the deadline counts whole seconds from the
// start of reading; the size cap is the most standard-output bytes accepted.
struct CaptureLimits {
  std::chrono::seconds deadline;
  std::uint64_t size_cap = 0;
};

// Receives each standard-output chunk in order (1 to 65,536 bytes); an error
// fails the run. Called on the capturing thread.
using ChunkHandler = std::function<Result<void>(std::span<const std::byte>)>;
// Receives the running total at most every 200 ms while reading (may be empty).
using ProgressHandler = std::function<void(std::uint64_t)>;

struct CaptureResult {
  std::uint64_t total = 0;  // standard-output bytes received
  std::string diagnostics;  // standard error (first 64 KiB), UTF-8, the password redacted
};

inline constexpr std::size_t kStdoutChunk = 65536;
inline constexpr std::size_t kStdoutChannelCapacity = 4;
inline constexpr std::size_t kStderrRead = 8192;
inline constexpr std::size_t kStderrKept = 65536;

// Runs `command` with both output streams piped and read on two threads of
// their own, feeding standard output to `on_chunk` within `limits`, testing
// the calling thread's cancel token every pass (50 ms waits, 10 ms exit
// polls). A failure (cancellation, time or size limit, a read or handler
// error, a non-zero exit, a death by signal) kills the utility's process
// group; the child has always exited and been reaped when this returns.
// A failure with standard-error text comes back as "Dump utility diagnostics
// (...)" over the failure; a cancellation comes back unchanged. Start
// failure: "Could not start the local dump utility" over the system error.
// Calling (job) thread.
[[nodiscard]] Result<CaptureResult> capture_utility_output(const platform::ChildSpec& command,
                                                           const CaptureLimits& limits, std::string_view password,
                                                           const ChunkHandler& on_chunk,
                                                           const ProgressHandler& on_progress = {});

// Thread bodies. The standard-output thread sends chunks of exactly the bytes
// read (or one read error) and stops when the receiver is gone; the
// standard-error thread keeps the first 64 KiB but reads to the end, so the
// utility never stalls on a full pipe, then sends one result. Both close
// their pipe and then the channel.
using StdoutMessage = Result<std::vector<std::byte>>;
using StderrMessage = Result<std::string>;
void pump_child_stdout(platform::FileHandle pipe, BoundedChannel<StdoutMessage>& channel);
void collect_child_stderr(platform::FileHandle pipe, BoundedChannel<StderrMessage>& channel);

}  // namespace moor::database

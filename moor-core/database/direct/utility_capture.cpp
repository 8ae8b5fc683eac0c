/*
 * Runs a utility to its end, passing its standard output to a callback in chunks and returning the
 * byte count with redacted diagnostics, or an error. Two threads read the pipes, so a utility that
 * writes much to one stream does not stall while the other is being read. They send what they read
 * through bounded channels to the calling thread, where Capture applies cancellation, the deadline
 * and the size cap and runs the callbacks. Success or failure, control then reaches one teardown
 * that ends the utility before the channels and threads are let go.
 */
#include "moor-core/database/direct/utility_capture.h"

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "moor-core/base/clock.h"
#include "moor-core/base/utf8.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/database/credentials_text.h"
#include "moor-core/texts/database_texts.h"

namespace moor::database {

namespace {

using namespace std::chrono_literals;

// Bounds how long a cancel or a passed deadline can go unnoticed while no message arrives.
constexpr auto kMessageWait = 50ms;
constexpr auto kExitPoll = 10ms;

// A reading thread and what it shares with the capturing thread. The thread
// holds its own reference, so a thread left running after the teardown
// keeps the channel alive until it ends.
template <class T>
struct Reader {
  explicit Reader(std::size_t capacity) : channel(capacity) {}
  BoundedChannel<T> channel;
  // Set after the body has returned, so a join that follows a true value has next to nothing left
  // to wait for.
  std::atomic<bool> finished{false};
};

// std::thread throws when the system cannot start a thread; the exception becomes an Error here so
// that the caller still reaches its teardown.
template <class T, class Body>
Result<std::thread> start_reader(const std::shared_ptr<Reader<T>>& reader, platform::FileHandle pipe, Body body) {
  try {
    return std::thread([reader, pipe = std::move(pipe), body]() mutable {
      body(std::move(pipe), reader->channel);
      reader->finished.store(true, std::memory_order_release);
    });
  } catch (const std::system_error& e) {
    return Error(ErrorKind::Other, e.what());
  }
}

// Joins a thread that is done; leaves one that is not to end on its own.
template <class T>
void join_or_leave(std::thread& thread, const std::shared_ptr<Reader<T>>& reader) {
  if (!thread.joinable()) return;
  if (reader->finished.load(std::memory_order_acquire)) {
    thread.join();
  } else {
    // A reader can still be blocked in read() after the utility is gone, for example when a
    // process it started keeps the pipe open. Joining could then hang, and destroying a joinable
    // thread would end the program.
    thread.detach();
  }
}

// One start time is shared by all steps of a run, so the limit covers reading, exit and
// diagnostics together.
class Deadline {
 public:
  explicit Deadline(std::chrono::seconds limit) : m_start(monotonic_now()), m_limit(limit) {}
  [[nodiscard]] bool reached() const {
    // The cast drops fractions: with a limit of 30 s, 29.9 s counts as 29 and the run goes on,
    // while 30.0 s ends it.
    return std::chrono::duration_cast<std::chrono::seconds>(monotonic_now() - m_start) >= m_limit;
  }
  [[nodiscard]] std::chrono::nanoseconds remaining() const {
    const auto left = m_start + m_limit - monotonic_now();
    return left > std::chrono::nanoseconds::zero() ? left : std::chrono::nanoseconds::zero();
  }

 private:
  MonotonicInstant m_start;
  std::chrono::seconds m_limit;
};

// Reading, exit and diagnostics: steps that fail the run, in order.
struct Capture {
  platform::ChildProcess& child;
  BoundedChannel<StdoutMessage>& out;
  BoundedChannel<StderrMessage>& err;
  const CaptureLimits& limits;
  const ChunkHandler& on_chunk;
  const ProgressHandler& on_progress;
  std::uint64_t total = 0;
  // Empty until the diagnostics arrive, which is how the teardown knows to look for them once
  // more; an empty string means that the utility wrote none.
  std::optional<std::string> stderr_bytes;

  Result<void> read_output(const Deadline& deadline) {
    MonotonicInstant last_report = monotonic_now();
    for (;;) {
      // Checked before the deadline, so a run that is both cancelled and late ends as cancelled.
      TRY(check_cancelled());
      if (deadline.reached()) return Error(texts::kDatabaseDumpTimedOut);
      std::optional<StdoutMessage> message;
      const auto status = out.receive_for(kMessageWait, message);
      if (status == BoundedChannel<StdoutMessage>::Status::Closed) return ok();
      if (status == BoundedChannel<StdoutMessage>::Status::Timeout) continue;
      if (!message->has_value()) return std::move(*message).error();
      const std::vector<std::byte>& chunk = message->value();
      // Tested before the addition, because an unsigned sum would wrap to a small number and pass
      // the cap below.
      if (total > UINT64_MAX - chunk.size()) return Error(texts::kDumpSizeExceedsSupportedRange);
      total += chunk.size();
      // Stands before on_chunk so that the chunk crossing the cap is never handed on. The cap
      // itself is allowed: with 1048576, a total of 1048576 passes and 1048577 fails.
      if (total > limits.size_cap) return Error(texts::kDumpExceedsConfiguredSizeLimit);
      TRY(on_chunk(chunk));
      // Reports are at least 200 ms apart, so the last one may fall short of the final total,
      // which the result carries.
      if (on_progress && monotonic_now() - last_report >= 200ms) {
        on_progress(total);
        last_report = monotonic_now();
      }
    }
  }

  // Needed besides read_output because a utility can close its output and keep running. The exit
  // is asked for before the deadline, so one that has already happened still counts.
  Result<platform::ChildExit> wait_exit(const Deadline& deadline) {
    for (;;) {
      TRY(check_cancelled());
      if (std::optional<platform::ChildExit> exit = TRY(child.try_wait())) return *exit;
      if (deadline.reached()) return Error(texts::kDatabaseDumpTimedOut);
      std::this_thread::sleep_for(kExitPoll);
    }
  }

  Result<void> wait_diagnostics(const Deadline& deadline) {
    for (;;) {
      TRY(check_cancelled());
      if (deadline.reached()) return Error(texts::kCouldNotWaitForDumpDiagnosticsThread);
      std::optional<StderrMessage> message;
      const auto status =
          err.receive_for(std::min<std::chrono::nanoseconds>(deadline.remaining(), kMessageWait), message);
      if (status == BoundedChannel<StderrMessage>::Status::Closed) {
        return Error(texts::kDumpDiagnosticsThreadEndedUnexpectedly);
      }
      if (status == BoundedChannel<StderrMessage>::Status::Timeout) continue;
      if (!message->has_value()) return std::move(*message).error();
      stderr_bytes = std::move(*message).value();
      return ok();
    }
  }

  Result<void> run(const Deadline& deadline) {
    TRY(read_output(deadline));
    const platform::ChildExit exit = TRY(wait_exit(deadline));
    TRY(wait_diagnostics(deadline));
    // The exit is judged only after the diagnostics are in, so that the failure can be wrapped in
    // what the utility wrote. No code means death by a signal.
    if (!exit.code) return Error(texts::kSignalTerminatedDumpProcess);
    if (*exit.code != 0) return Error(format_text(texts::kUtilityExitedWithCode, {std::to_string(*exit.code)}));
    return ok();
  }
};

}  // namespace

void pump_child_stdout(platform::FileHandle pipe, BoundedChannel<StdoutMessage>& channel) {
  std::vector<std::byte> buffer(kStdoutChunk);
  for (;;) {
    Result<std::size_t> n = pipe.read_some(buffer);
    if (!n) {
      channel.send(std::move(n).error());
      break;
    }
    if (*n == 0) break;
    // The buffer is reused for the next read, so each message gets its own copy of just the bytes
    // read. A refused send means that nobody receives any more.
    if (!channel.send(std::vector<std::byte>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n))))
      break;
  }
  (void)pipe.close();
  channel.close_sender();
}

void collect_child_stderr(platform::FileHandle pipe, BoundedChannel<StderrMessage>& channel) {
  std::string kept;
  std::vector<std::byte> buffer(kStderrRead);
  StderrMessage result = std::string();
  for (;;) {
    Result<std::size_t> n = pipe.read_some(buffer);
    if (!n) {
      result = std::move(n).error();
      break;
    }
    if (*n == 0) {
      result = std::move(kept);
      break;
    }
    // Once the limit is reached `take` is 0, but reading goes on so that the utility does not
    // block on a full pipe. With a limit of 65,536 and 65,000 bytes kept, a read of 1,000 adds
    // 536.
    const std::size_t take = std::min(*n, kStderrKept - kept.size());
    kept.append(reinterpret_cast<const char*>(buffer.data()), take);
  }
  channel.send(std::move(result));
  (void)pipe.close();
  channel.close_sender();
}

Result<CaptureResult> capture_utility_output(const platform::ChildSpec& command, const CaptureLimits& limits,
                                             std::string_view password, const ChunkHandler& on_chunk,
                                             const ProgressHandler& on_progress) {
  Result<platform::ChildProcess> spawned = platform::ChildProcess::spawn(command);
  if (!spawned) return spawned.error().context(texts::kCouldNotStartLocalDumpUtility);
  platform::ChildProcess child = std::move(spawned).value();
  platform::FileHandle out_pipe = child.take_stdout();
  platform::FileHandle err_pipe = child.take_stderr();
  if (!out_pipe.is_open()) return Error(texts::kDumpUtilityHasNoStdoutStream);
  if (!err_pipe.is_open()) return Error(texts::kDumpUtilityHasNoStderrStream);

  auto out = std::make_shared<Reader<StdoutMessage>>(kStdoutChannelCapacity);
  auto err = std::make_shared<Reader<StderrMessage>>(1);
  std::thread out_thread;
  std::thread err_thread;
  Result<void> outcome = ok();
  Capture capture{child, out->channel, err->channel, limits, on_chunk, on_progress, 0, std::nullopt};
  // A thread that cannot start sets the outcome instead of returning, because the utility is
  // already running and must be killed and waited for below.
  if (Result<std::thread> t = start_reader(out, std::move(out_pipe), pump_child_stdout); !t) {
    outcome = std::move(t).error();
  } else {
    out_thread = std::move(t).value();
    if (Result<std::thread> e = start_reader(err, std::move(err_pipe), collect_child_stderr); !e) {
      outcome = std::move(e).error();
    } else {
      err_thread = std::move(e).value();
      outcome = capture.run(Deadline(limits.deadline));
    }
  }

  // Teardown: the utility never outlives this call.
  if (!outcome) (void)child.kill();
  (void)child.wait();
  // Makes further sends fail, so a reader with output left over stops instead of waiting for room.
  out->channel.close_receiver();
  join_or_leave(out_thread, out);
  join_or_leave(err_thread, err);

  // A run that failed early, at the size cap for instance, never reached wait_diagnostics; text
  // already in the channel is taken without waiting.
  if (!capture.stderr_bytes) {
    std::optional<StderrMessage> late;
    if (err->channel.try_receive(late) == BoundedChannel<StderrMessage>::Status::Message && late->has_value()) {
      capture.stderr_bytes = std::move(*late).value();
    }
  }
  std::string diagnostics = redact_secret(utf8_lossy(capture.stderr_bytes.value_or(std::string())), password);
  if (!outcome) {
    Error failure = std::move(outcome).error();
    // A cancellation is returned bare, so that callers still recognise it whatever the utility
    // printed.
    if (diagnostics.empty() || is_cancelled_error(failure)) return failure;
    Error wrapped(format_text(texts::kDumpUtilityDiagnostics, {diagnostics}));
    wrapped.set_cause(std::move(failure));
    return wrapped;
  }
  return CaptureResult{capture.total, std::move(diagnostics)};
}

}  // namespace moor::database

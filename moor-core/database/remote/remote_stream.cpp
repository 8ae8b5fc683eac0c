/*
 * Runs the three stages of a command on an SSH channel. send_remote_credentials writes the secret
 * and ends the command's input, stream_remote_output drains both output streams until the end of
 * data, and finish_remote_command judges the close, signal and status. The standard error gathered
 * by the loop is what the last stage redacts and reports. The loop runs non-blocking, the other
 * two stages blocking.
 */
#include "moor-core/database/remote/remote_stream.h"

#include <array>
#include <memory>
#include <thread>

#include "moor-core/base/clock.h"
#include "moor-core/base/utf8.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/database/credentials_text.h"
#include "moor-core/texts/database_texts.h"
#include "moor-core/texts/remote_texts.h"

namespace moor::database {
namespace {

using namespace std::chrono_literals;

constexpr auto kIdlePause = 10ms;
constexpr auto kProgressEvery = 200ms;

// Puts a user-facing text over a cause but hands a cancellation back bare, so that a caller
// testing for Cancelled still recognises it.
Error around(const TextPair& text, Error cause) {
  if (is_cancelled_error(cause)) return cause;
  return Error(text).set_cause(std::move(cause));
}

bool would_block(const Error& error) { return error.kind() == ErrorKind::WouldBlock; }

}  // namespace

Error ssh_command_exit(int status, std::string_view stderr_text) {
  return std::move(Error(format_text(texts::kUtilityExitedWithCodeAndStderr,
                                     {{"status", std::to_string(status)}, {"stderr", std::string(stderr_text)}}))
                       .set_library_code(CodeLibrary::ExitStatus, status));
}

Result<RemoteStreamResult> stream_remote_output(const ssh::SshSession& session, ssh::SshExecChannel& channel,
                                                const RemoteStreamLimits& limits, const ChunkHandler& on_chunk,
                                                const ProgressHandler& on_progress) {
  const ssh::NonBlockingScope non_blocking(session);
  const MonotonicInstant start = monotonic_now();
  MonotonicInstant last_progress = start;
  auto out = std::make_unique<std::array<char, kRemoteStdoutRead>>();
  std::array<char, kRemoteStderrRead> err{};
  RemoteStreamResult result;
  for (;;) {
    TRY(check_cancelled());
    const MonotonicInstant now = monotonic_now();
    // The cast drops fractions: with a 5 s deadline a pass at 4.9 s counts as 4 and goes on, and
    // one at 5.0 s fails. A deadline of zero fails on the first pass.
    if (std::chrono::duration_cast<std::chrono::seconds>(now - start) >= limits.deadline) {
      return Error(texts::kDatabaseDumpTimedOut);
    }
    bool got_data = false;
    Result<std::size_t> n = channel.read(ssh::RemoteStream::Stdout, *out);
    if (!n && !would_block(n.error())) return around(texts::kDumpStreamWasInterruptedOverSsh, std::move(n).error());
    if (n && *n > 0) {
      got_data = true;
      // Tested by subtraction before the addition, since an unsigned sum would wrap to a small
      // number and slip under the cap.
      if (result.total > UINT64_MAX - *n) return Error(texts::kDumpSizeExceedsSupportedRange);
      result.total += *n;
      if (result.total > limits.size_cap) return Error(texts::kDumpExceedsConfiguredSizeLimit);
      TRY(on_chunk(std::as_bytes(std::span(out->data(), *n))));
      if (now - last_progress >= kProgressEvery) {
        if (on_progress) on_progress(result.total);
        last_progress = now;
      }
    }
    Result<std::size_t> e = channel.read(ssh::RemoteStream::Stderr, err);
    if (!e && !would_block(e.error())) {
      return around(texts::kDiagnosticsStreamWasInterruptedOverSsh, std::move(e).error());
    }
    if (e && *e > 0) {
      got_data = true;
      // Reading goes on after the buffer is full, because unread standard error could fill the
      // channel's window and stall the command. With 60000 bytes kept and 8192 read, 5536 are
      // appended.
      if (result.stderr_bytes.size() < kRemoteStderrKept) {
        result.stderr_bytes.append(err.data(), std::min(*e, kRemoteStderrKept - result.stderr_bytes.size()));
      }
    }
    const bool eof = channel.at_eof();
    // End of data counts only after a pass in which neither read brought bytes, so data still
    // buffered when the end arrives is delivered first.
    if (!got_data && eof) return result;
    if (!got_data) std::this_thread::sleep_for(kIdlePause);
  }
}

Result<void> send_remote_credentials(ssh::SshExecChannel& channel, const SecretBuffer& credentials) {
  if (Result<void> sent = channel.write_all(credentials.view()); !sent) {
    if (is_cancelled_error(sent.error())) return std::move(sent).error();
    return Error(texts::kCouldNotSendDatabaseSettings).set_cause(std::move(sent).error());
  }
  return channel.send_eof();
}

Result<std::string> finish_remote_command(ssh::SshExecChannel& channel, std::string_view stderr_bytes,
                                          std::string_view password) {
  if (Result<void> closed = channel.wait_closed(); !closed) {
    return around(texts::kSshServerDidNotConfirmThatDumpCompleted, std::move(closed).error());
  }
  const int status = channel.exit_status();
  const std::optional<std::string> signal = TRY(channel.exit_signal());
  std::string diagnostics = redact_secret(utf8_lossy(stderr_bytes), password);
  // The signal is tested before the status, so a killed command is not judged by its status.
  if (signal) return Error(texts::kSignalTerminatedDumpProcess);
  if (status != 0) return ssh_command_exit(status, diagnostics);
  return diagnostics;
}

}  // namespace moor::database

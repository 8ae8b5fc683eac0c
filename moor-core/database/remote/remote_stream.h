#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/database/direct/utility_capture.h"
#include "moor-core/ssh/ssh_exec_channel.h"

namespace moor::database {

// The limits of one remote command's output: the deadline in whole seconds
// from the start of reading, and the most standard-output bytes accepted.
struct RemoteStreamLimits {
  std::chrono::seconds deadline;
  std::uint64_t size_cap = 0;
};

// Buffer sizes of the stream loop.
inline constexpr std::size_t kRemoteStdoutRead = 65536;
inline constexpr std::size_t kRemoteStderrRead = 8192;
inline constexpr std::size_t kRemoteStderrKept = 65536;

// What the stream loop saw: the standard-output total and the first 64 KiB of
// standard error, raw bytes.
struct RemoteStreamResult {
  std::uint64_t total = 0;
  std::string stderr_bytes;
};

// Reads both output streams of `channel` with the session in non-blocking
// mode (put back to blocking on every way out) until the command's end of
// data, passing standard-output bytes to `on_chunk` and the total to
// `on_progress` at most every 200 ms. Each pass: Cancelled; "The database
// dump timed out" once the whole seconds since the start reach the deadline;
// standard output ("The dump stream was interrupted over SSH" over the SSH
// error; "The dump size exceeds the supported range"; "The dump exceeds the
// configured size limit" above the cap; the handler's error); standard error
// ("The diagnostics stream was interrupted over SSH"; bytes past 64 KiB are
// read and dropped); a pass without data sleeps 10 ms. The channel is left
// open for the completion checks. Session's thread; time read on
// monotonic_now().
[[nodiscard]] Result<RemoteStreamResult> stream_remote_output(const ssh::SshSession& session,
                                                              ssh::SshExecChannel& channel,
                                                              const RemoteStreamLimits& limits,
                                                              const ChunkHandler& on_chunk,
                                                              const ProgressHandler& on_progress = {});

// Writes the credentials text to the command's standard input ("Could not
// send database settings" over the write error) and sends end-of-file (the
// SSH error). Blocking mode.
[[nodiscard]] Result<void> send_remote_credentials(ssh::SshExecChannel& channel, const SecretBuffer& credentials);

// The completion checks of a command whose output has ended, the session in
// blocking mode: the channel's close ("The SSH server did not confirm that the
// dump completed" over the SSH error), the exit status and exit signal (SSH
// errors), then standard error decoded (invalid UTF-8 replaced) and the
// password redacted; "A signal terminated the dump process" for a signal;
// ssh_command_exit for a non-zero status. Returns the redacted diagnostics.
[[nodiscard]] Result<std::string> finish_remote_command(ssh::SshExecChannel& channel, std::string_view stderr_bytes,
                                                        std::string_view password);

// The error of a remote command that ended with a non-zero status
// (SshCommandExit): "The utility exited with code {status} ({stderr})" (kind
// Message, the status as its CodeLibrary::ExitStatus code). `stderr_text` is
// already redacted.
[[nodiscard]] Error ssh_command_exit(int status, std::string_view stderr_text);

}  // namespace moor::database

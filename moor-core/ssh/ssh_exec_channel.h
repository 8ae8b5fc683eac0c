#pragma once

#include <libssh2.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/ssh/ssh_session.h"

namespace moor::ssh {

// Which output stream of a remote command to read.
enum class RemoteStream : int { Stdout = 0, Stderr = 1 };

// One command on an SSH exec channel of a signed-in session, for the length
// of that command. Used on the session's thread only; the session must
// outlive it (the channel also holds the transport). Dropping it closes the
// channel as close() does.
class SshExecChannel {
 public:
  // Opens a session channel ("The SSH server does not allow command
  // execution" over the SSH error) and runs `command` on it ("Could not start
  // the dump utility over SSH" over the SSH error). Cancelled passes through.
  // The session must be in blocking mode. Blocking; cancellable through the
  // session's registered token.
  [[nodiscard]] static Result<SshExecChannel> open(const SshSession& session, const std::string& command);

  SshExecChannel(SshExecChannel&& other) noexcept;
  SshExecChannel& operator=(SshExecChannel&&) = delete;
  SshExecChannel(const SshExecChannel&) = delete;
  SshExecChannel& operator=(const SshExecChannel&) = delete;
  ~SshExecChannel();

  // Writes every byte to the command's standard input (blocking mode; a
  // write that takes nothing is kind WriteZero). The bytes are not kept.
  [[nodiscard]] Result<void> write_all(std::string_view bytes);
  // End of the command's standard input (blocking mode). The SSH error.
  [[nodiscard]] Result<void> send_eof();
  // Non-blocking read of up to bytes.size() from `stream`: kind WouldBlock
  // when nothing is there yet, 0 at the stream's end, else the SSH error.
  [[nodiscard]] Result<std::size_t> read(RemoteStream stream, std::span<char> bytes);
  // True when the server's end of data has arrived and nothing is left to read.
  [[nodiscard]] bool at_eof() const;
  // Blocking: waits for the server to close the channel. The SSH error.
  [[nodiscard]] Result<void> wait_closed();
  // The exit status the server sent (0 when it sent none).
  [[nodiscard]] int exit_status() const;
  // The name of the signal that ended the command, if the server said so.
  [[nodiscard]] Result<std::optional<std::string>> exit_signal() const;
  // Sends the channel's close without waiting for the command (result
  // ignored) and frees it, waiting at most 2 s for the server's answer;
  // unanswered, the channel is left to be freed with the session. Keeps the
  // session's blocking mode.
  void close();

 private:
  SshExecChannel(SshTransportPtr transport, LIBSSH2_CHANNEL* channel)
      : m_transport(std::move(transport)), m_channel(channel) {}
  [[nodiscard]] Error error(int code) const;

  SshTransportPtr m_transport;
  LIBSSH2_CHANNEL* m_channel;  // null after close() or a move
};

// Switches a session to non-blocking mode for the scope and back to blocking
// mode on every way out.
class NonBlockingScope {
 public:
  explicit NonBlockingScope(const SshSession& session);
  ~NonBlockingScope();
  NonBlockingScope(const NonBlockingScope&) = delete;
  NonBlockingScope& operator=(const NonBlockingScope&) = delete;

 private:
  LIBSSH2_SESSION* m_session;
};

}  // namespace moor::ssh

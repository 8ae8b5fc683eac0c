#pragma once

#include <libssh2.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/cancel/socket_registration.h"
#include "moor-core/net/socket_fd.h"

namespace moor::ssh {

// Time limits of every SSH connection.
inline constexpr std::chrono::seconds kSshSocketTimeout{30};            // socket reads and writes
inline constexpr std::chrono::milliseconds kSshBlockingTimeout{30000};  // one blocking libssh2 call
inline constexpr std::chrono::seconds kSshHandshakeLimit{10};
inline constexpr std::chrono::milliseconds kSshHandshakePoll{10};

// The libssh2 session and the TCP socket it runs on. Shared (by reference
// count) between an SshSession and whatever is opened on the session (an
// SFTP channel, a command or tunnel channel), so the session is freed only
// when its last holder lets go. Dropping it shuts the socket down, frees the
// session without a disconnect message and closes the socket; a channel
// still open on it then fails at once instead of waiting for the server.
struct SshTransport {
  SshTransport(LIBSSH2_SESSION* session_, SocketFd socket_) : session(session_), socket(std::move(socket_)) {}
  ~SshTransport();
  SshTransport(const SshTransport&) = delete;
  SshTransport& operator=(const SshTransport&) = delete;

  // Shuts the socket down in both directions (no libssh2 call); every later
  // call on the session fails at once. Any thread.
  void shut_down() const;

  LIBSSH2_SESSION* const session;
  SocketFd socket;
};
using SshTransportPtr = std::shared_ptr<SshTransport>;

// One SSH connection: the shared transport and the registration of a
// duplicate of its socket with a CancelToken (cancelling that token shuts the
// socket down, which makes a blocked libssh2 call fail at once). Connected
// after connect_ssh, signed in after open_ssh_session. Used by one thread at
// a time; may move to another thread with reattach_cancel(). Move-only.
// Dropping it (or close()) drops the registration and its hold on the
// transport.
class SshSession {
 public:
  SshSession(SshTransportPtr transport, SocketRegistrationPtr registration)
      : m_transport(std::move(transport)), m_registration(std::move(registration)) {}
  SshSession(SshSession&&) noexcept = default;
  SshSession& operator=(SshSession&&) noexcept = default;
  SshSession(const SshSession&) = delete;
  SshSession& operator=(const SshSession&) = delete;
  ~SshSession() = default;

  // The raw session for libssh2 calls; null after close().
  [[nodiscard]] LIBSSH2_SESSION* raw() const { return m_transport ? m_transport->session : nullptr; }
  // The transport, for a channel that must keep the session alive.
  [[nodiscard]] const SshTransportPtr& transport() const { return m_transport; }
  [[nodiscard]] bool is_open() const { return m_transport != nullptr; }

  // Registers the socket with the calling thread's current token and drops
  // the previous registration. Fails with the I/O form of Cancelled when that
  // token is cancelled (the old registration is then dropped too) or with
  // the system error of duplicating the socket.
  Result<void> reattach_cancel();

  // Sets how long one blocking libssh2 call on this session may wait
  // (connect_ssh sets kSshBlockingTimeout). The session's thread.
  void set_timeout(std::chrono::milliseconds limit) const;

  // Shuts the socket down and lets go of the transport and the registration.
  void close();

 private:
  SshTransportPtr m_transport;
  SocketRegistrationPtr m_registration;
};

// Connects to an SSH server and completes the key exchange; not signed in.
// Steps: "Invalid SSH hostname" (kind InvalidInput, English in both
// languages) for a host that is empty after trimming white space, longer than
// 253 bytes or holding NUL, a line feed or "/", before any traffic; the
// time-limited connect of connect_host (10 s, lookup included) or "Could not
// connect to the SSH server" around its failure; 30 s socket time-outs and
// the cancel registration; a libssh2 session with compression requested and
// a 30 s blocking time-out; ssh_handshake, whose failure comes as "Could not
// establish the SSH session before sign-in. Check the address, port, and SSH
// server log" around it. Cancelled passes through unchanged. Blocking;
// calling thread; cancellable through the thread's current token.
[[nodiscard]] Result<SshSession> connect_ssh(std::string_view host, std::uint16_t port);

// The key exchange on a connected session, non-blocking, polled every 10 ms
// for at most 10 s (read on monotonic_now(), so a test clock drives it).
// Fails with Cancelled; with "The SSH server temporarily refused the
// connection (Not allowed at this time)" when the server's identification is
// that text; with the libssh2 error (ssh_error) for any failure but EAGAIN;
// with "The server did not complete the SSH handshake within 10 seconds"
// (kind TimedOut, retryable) when the time is up. Leaves the session in
// blocking mode on success.
Result<void> ssh_handshake(LIBSSH2_SESSION* session, int socket);

// "SHA256:" + the unpadded standard base64 of the SHA-256 of the host key
// blob (50 characters), as ssh-keygen -lf shows it. Fails with "Server did
// not provide a host key" (English in both languages).
[[nodiscard]] Result<std::string> host_key_fingerprint(const SshSession& session);

// connect_ssh, host_key_fingerprint, then close: the fingerprint for the
// user to confirm, or the first error.
[[nodiscard]] Result<std::string> fetch_ssh_fingerprint(std::string_view host, std::uint16_t port);

}  // namespace moor::ssh

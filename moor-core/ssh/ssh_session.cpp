/*
 * Connects to an SSH server up to the finished key exchange and reads the fingerprint of its host
 * key; signing in is left to the caller. connect_ssh checks the host name, connects the socket,
 * registers it for cancelling, hands it with a new libssh2 session to a shared transport and runs
 * ssh_handshake on the two. The session object then holds transport and registration separately,
 * since a channel may keep the transport alive longer.
 */
#include "moor-core/ssh/ssh_session.h"

#include <sys/socket.h>

#include <span>

#include "moor-core/base/clock.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/cancel/sleep_cancellable.h"
#include "moor-core/crypto/encoding.h"
#include "moor-core/crypto/sha256.h"
#include "moor-core/net/connect_host.h"
#include "moor-core/net/socket_error.h"
#include "moor-core/net/system_resolver.h"
#include "moor-core/ssh/ssh_error.h"
#include "moor-core/texts/remote_texts.h"

namespace moor::ssh {
namespace {

constexpr std::size_t kMaxHostBytes = 253;
constexpr std::string_view kNotAllowedBanner = "Not allowed at this time";

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

Result<std::string_view> checked_host(std::string_view host) {
  const std::string_view trimmed = trim(host);
  // Length and forbidden bytes are checked on the untrimmed text, so 250 letters plus 4 spaces
  // (254 bytes) is refused, and so is a name with a trailing line feed. The explicit length 3
  // keeps the leading NUL in the search set.
  if (trimmed.empty() || host.size() > kMaxHostBytes ||
      host.find_first_of(std::string_view("\0\n/", 3)) != std::string_view::npos) {
    return Error(ErrorKind::InvalidInput, "Invalid SSH hostname");
  }
  return trimmed;
}

// Passes a Stop through as it is; anything else gets the step's text.
Error step_error(const Error& error, const TextPair& text) {
  if (is_cancelled_error(error)) return error;
  return error.context(text);
}

}  // namespace

SshTransport::~SshTransport() {
  // The socket member is closed only after this body, so its descriptor number cannot be reused
  // while libssh2 frees the session.
  shut_down();
  libssh2_session_free(session);
}

void SshTransport::shut_down() const {
  if (socket.valid()) ::shutdown(socket.get(), SHUT_RDWR);
}

Result<void> SshSession::reattach_cancel() {
  // Dropped first, so a failure below leaves no registration with the previous token.
  m_registration.reset();
  if (!m_transport) return Error(ErrorKind::NotConnected, "The SSH session is closed");
  m_registration = TRY(register_cancel_socket(m_transport->socket.get()));
  return ok();
}

void SshSession::set_timeout(std::chrono::milliseconds limit) const {
  if (m_transport) libssh2_session_set_timeout(m_transport->session, static_cast<long>(limit.count()));
}

void SshSession::close() {
  // Acts on the socket itself, so channels that still share the transport fail from here on,
  // although the memory stays until they let go. A second close() finds no transport and does
  // nothing.
  if (m_transport) m_transport->shut_down();
  m_registration.reset();
  m_transport.reset();
}

Result<void> ssh_handshake(LIBSSH2_SESSION* session, int socket) {
  const MonotonicInstant deadline = monotonic_now() + kSshHandshakeLimit;
  // Non-blocking, so that every round comes back to the cancel check and the clock. A failed
  // return leaves this mode on.
  libssh2_session_set_blocking(session, 0);
  for (;;) {
    TRY(check_cancelled());
    const int rc = libssh2_session_handshake(session, socket);
    if (rc == 0) {
      libssh2_session_set_blocking(session, 1);
      return ok();
    }
    // Looked at before the return code, because a server that sends this line and hangs up also
    // makes the handshake fail, and the general error would hide the reason.
    if (const char* banner = libssh2_session_banner_get(session); banner != nullptr && banner == kNotAllowedBanner) {
      return Error(texts::kSshServerTemporarilyRefusedConnectionNotAllowedAt);
    }
    if (rc != LIBSSH2_ERROR_EAGAIN) return ssh_error(session, rc);
    if (monotonic_now() >= deadline) {
      return Error::format(ErrorKind::TimedOut, texts::kServerDidNotCompleteSshHandshakeWithin10, {});
    }
    TRY(sleep_cancellable(kSshHandshakePoll));
  }
}

Result<SshSession> connect_ssh(std::string_view host, std::uint16_t port) {
  const std::string_view name = TRY(checked_host(host));
  ensure_libssh2_initialized();
  auto connected = connect_host(name, port, resolve_system_host);
  if (!connected) return step_error(connected.error(), texts::kCouldNotConnectToSshServer);
  SocketFd socket = std::move(connected->socket);
  TRY(set_socket_timeouts(socket.get(), kSshSocketTimeout, kSshSocketTimeout));
  SocketRegistrationPtr registration = TRY(register_cancel_socket(socket.get()));

  LIBSSH2_SESSION* raw = libssh2_session_init_ex(nullptr, nullptr, nullptr, nullptr);
  if (raw == nullptr) return Error(ErrorKind::OutOfMemory, "Could not create an SSH session");
  // Read before the move below empties `socket`.
  const int fd = socket.get();
  // From here the transport owns both, so a failed handshake frees the session and closes the
  // socket on return.
  auto transport = std::make_shared<SshTransport>(raw, std::move(socket));
  // Compression is negotiated in the key exchange, so the flag has to be set before the handshake.
  libssh2_session_flag(raw, LIBSSH2_FLAG_COMPRESS, 1);
  libssh2_session_set_timeout(raw, static_cast<long>(kSshBlockingTimeout.count()));
  if (Result<void> shaken = ssh_handshake(raw, fd); !shaken) {
    return step_error(shaken.error(), texts::kCouldNotEstablishSshSessionBeforeSignIn);
  }
  return SshSession(std::move(transport), std::move(registration));
}

Result<std::string> host_key_fingerprint(const SshSession& session) {
  std::size_t length = 0;
  int type = 0;
  const char* key = session.raw() == nullptr ? nullptr : libssh2_session_hostkey(session.raw(), &length, &type);
  if (key == nullptr || length == 0) return Error("Server did not provide a host key");
  const crypto::Sha256Digest digest = crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(key), length));
  // The 32-byte digest gives 43 base64 characters without padding; with the 7 of the prefix that
  // makes 50.
  return "SHA256:" + crypto::base64_encode(digest, false);
}

Result<std::string> fetch_ssh_fingerprint(std::string_view host, std::uint16_t port) {
  SshSession session = TRY(connect_ssh(host, port));
  return host_key_fingerprint(session);
}

}  // namespace moor::ssh

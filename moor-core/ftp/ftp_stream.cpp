/*
 * Moves bytes over one socket, either directly or through TLS once start_tls has set m_tls. That
 * pointer alone picks the path in read, write_all and close.
 */
#include "moor-core/ftp/ftp_stream.h"

#include <sys/socket.h>

#include <cerrno>
#include <climits>

#include "moor-core/net/socket_error.h"

namespace moor::ftp {

FtpStream::FtpStream(SocketFd socket) : m_socket(std::move(socket)) {}

FtpStream::~FtpStream() = default;

FtpStream::FtpStream(FtpStream&& other) noexcept = default;

FtpStream& FtpStream::operator=(FtpStream&& other) noexcept {
  if (this != &other) {
    // TLS goes first: the old TLS connection still uses the old descriptor, which the socket's
    // move assignment gives up.
    m_tls = std::move(other.m_tls);
    m_socket = std::move(other.m_socket);
  }
  return *this;
}

Result<void> FtpStream::start_tls(const FtpTlsContext& context, std::string_view host, const FtpStream* reuse) {
  // A plain control connection has no TLS object, so reuse may also yield null here. On failure
  // m_tls keeps its earlier value.
  m_tls = TRY(crypto::TlsClientConnection::connect(context, m_socket.get(), host,
                                                   reuse != nullptr ? reuse->m_tls.get() : nullptr));
  return ok();
}

Result<std::size_t> FtpStream::read(std::span<std::byte> buffer) {
  if (m_tls) return m_tls->read(buffer);
  if (buffer.empty()) return std::size_t{0};
  const std::size_t want = std::min<std::size_t>(buffer.size(), INT_MAX);
  for (;;) {
    const ssize_t got = ::recv(m_socket.get(), buffer.data(), want, 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    return socket_io_error(errno);
  }
}

Result<void> FtpStream::write_all(std::string_view bytes) {
  if (m_tls) return m_tls->write_all(bytes);
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a broken pipe into an EPIPE error instead of a SIGPIPE. A send may take
    // only part of the bytes, hence the loop.
    const ssize_t sent = ::send(m_socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return socket_io_error(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return ok();
}

void FtpStream::close() {
  if (m_tls) {
    // The close alert needs the socket still open.
    m_tls->shutdown();
    m_tls.reset();
  }
  m_socket.reset();
}

}  // namespace moor::ftp

#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/net/socket_fd.h"

using SSL = struct ssl_st;
using SSL_CTX = struct ssl_ctx_st;
using SSL_SESSION = struct ssl_session_st;

namespace moor::ftp {

class FtpTlsContext;

// One connection of the FTP client, the control connection or a data
// connection: a blocking TCP socket (with read and write time-outs set by
// the caller), plain or wrapped in TLS once start_tls succeeded. Owns the
// socket. Move-only; one thread at a time.
//
// Errors are I/O errors: the socket's own (socket_io_error, so a read
// time-out is TimedOut), UnexpectedEof for a TLS stream that ends without
// its close alert, kind Tls for a failed handshake, and ConnectionAborted
// (with the TLS reason as its cause) for a TLS failure of a read or write
// after the handshake: the connection broke and is retried as such.
class FtpStream {
 public:
  FtpStream() = default;
  explicit FtpStream(SocketFd socket);
  ~FtpStream();
  FtpStream(FtpStream&& other) noexcept;
  FtpStream& operator=(FtpStream&& other) noexcept;
  FtpStream(const FtpStream&) = delete;
  FtpStream& operator=(const FtpStream&) = delete;

  [[nodiscard]] int fd() const { return m_socket.get(); }
  [[nodiscard]] bool valid() const { return m_socket.valid(); }
  [[nodiscard]] bool is_tls() const { return m_ssl != nullptr; }

  // The TLS client handshake on the connected socket against `host` (server
  // name indication for a name, certificate name or address check always).
  // A control connection (`reuse` null) keeps the session that the server
  // issues so that data connections can resume it; a data connection passes
  // the control connection to resume its session and accepts an end of data
  // without the close alert (the byte count checks catch a short transfer).
  // Failure: kind Tls with OpenSSL's reason, or the socket's I/O error.
  Result<void> start_tls(const FtpTlsContext& context, std::string_view host, const FtpStream* reuse);

  // Up to buffer.size() bytes; 0 at the end of the data.
  Result<std::size_t> read(std::span<std::byte> buffer);
  Result<void> write_all(std::string_view bytes);
  // Sends the TLS close alert (best effort) and closes the socket.
  void close();

 private:
  SocketFd m_socket;
  SSL* m_ssl = nullptr;
  // The latest resumable session of a control connection, kept where the
  // OpenSSL callback finds it even after the stream was moved.
  struct SessionSlot;
  std::unique_ptr<SessionSlot> m_session;

  friend int ftp_stream_new_session(SSL* ssl, SSL_SESSION* session);
};

}  // namespace moor::ftp

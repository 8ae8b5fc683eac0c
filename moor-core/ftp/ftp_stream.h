#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/crypto/tls_client.h"
#include "moor-core/net/socket_fd.h"

namespace moor::ftp {

using FtpTlsContext = crypto::TlsClientContext;

// One connection of the FTP client, the control connection or a data
// connection: a blocking TCP socket (with read and write time-outs set by
// the caller), plain or wrapped in TLS once start_tls succeeded. Owns the
// socket. Move-only; one thread at a time.
//
// Errors are I/O errors: the socket's own (socket_io_error, so a read
// time-out is TimedOut), and on TLS those of crypto::TlsClientConnection.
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
  [[nodiscard]] bool is_tls() const { return m_tls != nullptr; }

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
  // The TLS connection is dropped before the socket it runs on.
  SocketFd m_socket;
  std::unique_ptr<crypto::TlsClientConnection> m_tls;
};

}  // namespace moor::ftp

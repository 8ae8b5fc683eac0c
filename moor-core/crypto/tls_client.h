#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "moor-core/base/result.h"

struct ssl_ctx_st;
struct ssl_st;

namespace moor::crypto {

// The TLS settings of client connections to one server: TLS 1.2 or newer,
// certificate and host-name verification against OpenSSL's default trust
// paths plus an optional extra CA, client session cache on (a connection can
// resume the session of an earlier one, as FTPS servers such as vsftpd
// require of data connections). Shared by the connections made with it;
// immutable after creation; any thread.
class TlsClientContext {
 public:
  ~TlsClientContext();
  TlsClientContext(const TlsClientContext&) = delete;
  TlsClientContext& operator=(const TlsClientContext&) = delete;

  // `extra_ca_pem`: one PEM certificate trusted besides the default paths.
  // Failure: kind Tls when it holds no PEM certificate (an empty text
  // included) or OpenSSL refuses the settings.
  static Result<std::shared_ptr<const TlsClientContext>> create(std::optional<std::string_view> extra_ca_pem);

 private:
  friend class TlsClientConnection;
  explicit TlsClientContext(ssl_ctx_st* ctx) : m_ctx(ctx) {}
  ssl_ctx_st* m_ctx;
};

// One TLS client connection on a connected blocking socket that the caller
// owns and keeps open for the connection's life (with read and write
// time-outs set). One thread at a time.
//
// Errors: the socket's I/O error (socket_io_error, so a read time-out is
// TimedOut), UnexpectedEof for a stream that ends without its close alert,
// kind Tls for a failed handshake (with the certificate check's reason when
// that failed), and ConnectionAborted (with the TLS reason as its cause) for
// a TLS failure of a read or write after the handshake: the connection broke
// and is retried as such.
class TlsClientConnection {
 public:
  // The newest resumable session a connection has received.
  struct SessionSlot;

  // The client handshake on `fd` against `host` (server name indication for
  // a name; certificate name or address check always). Without `resume`, the
  // connection keeps the sessions that the server issues so that later
  // connections can resume them. With `resume`, it resumes that connection's
  // session and takes an end of data without the close alert as the end (the
  // caller's byte counts catch a short transfer). Failure: kind Tls with
  // OpenSSL's reason, or the socket's I/O error. Blocking.
  static Result<std::unique_ptr<TlsClientConnection>> connect(const TlsClientContext& context, int fd,
                                                              std::string_view host,
                                                              const TlsClientConnection* resume);

  // Frees the connection without a close alert; the socket stays open.
  ~TlsClientConnection();
  TlsClientConnection(const TlsClientConnection&) = delete;
  TlsClientConnection& operator=(const TlsClientConnection&) = delete;

  // Up to buffer.size() bytes; 0 at the end of the data.
  [[nodiscard]] Result<std::size_t> read(std::span<std::byte> buffer);
  [[nodiscard]] Result<void> write_all(std::string_view bytes);
  // Sends the close alert without waiting for the peer's (best effort).
  void shutdown();

 private:
  explicit TlsClientConnection(ssl_st* ssl);

  ssl_st* m_ssl;
  // Where the new-session callback stores sessions; stable while the
  // connection lives, and shared with the connection that resumes from it.
  std::unique_ptr<SessionSlot> m_session;
};

}  // namespace moor::crypto

#include "moor-core/crypto/tls_client.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <array>
#include <cerrno>
#include <climits>
#include <string>

#include "moor-core/crypto/openssl_error.h"
#include "moor-core/net/socket_error.h"

namespace moor::crypto {

struct TlsClientConnection::SessionSlot {
  SSL_SESSION* session = nullptr;
  ~SessionSlot() {
    if (session != nullptr) SSL_SESSION_free(session);
  }
};

namespace {

// The text of the first queued OpenSSL error (the queue is emptied).
std::string openssl_reason() {
  OpenSslFailure failure = take_openssl_failure();
  return failure.code != 0 ? std::move(failure.reason) : "unknown TLS failure";
}

// Whether the TLS session of a failed call had been set up already.
enum class TlsPhase : std::uint8_t { Handshake, Established };

// One helper turns an OpenSSL I/O result into our error.
Error tls_io_error(SSL* ssl, int ret, int saved_errno, std::string_view step, TlsPhase phase) {
  const int code = SSL_get_error(ssl, ret);
  switch (code) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
      // A blocking socket only asks again when its time-out ran out.
      ERR_clear_error();
      return Error(ErrorKind::TimedOut, std::string(step) + ": the TLS peer did not answer in time");
    case SSL_ERROR_SYSCALL:
      if (ERR_peek_error() == 0) {
        if (saved_errno != 0) return socket_io_error(saved_errno);
        return Error(ErrorKind::UnexpectedEof, std::string(step) + ": the connection closed during TLS");
      }
      break;
    case SSL_ERROR_SSL:
      if (ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        ERR_clear_error();
        return Error(ErrorKind::UnexpectedEof, std::string(step) + ": the connection closed during TLS");
      }
      break;
    default: break;
  }
  if (phase == TlsPhase::Established && (code == SSL_ERROR_SSL || code == SSL_ERROR_SYSCALL)) {
    // A record that no longer decrypts or parses on a session that worked
    // (the peer's process died and something else answers, or bytes were
    // cut) is a broken connection like a reset, not a refusal of the
    // certificate or the protocol: the caller reconnects and tries again.
    Error broken(ErrorKind::ConnectionAborted, std::string(step) + ": the TLS connection broke");
    broken.set_cause(Error(ErrorKind::Tls, openssl_reason()).set_library_code(CodeLibrary::OpenSslTls, code));
    return broken;
  }
  std::string text = std::string(step) + ": " + openssl_reason();
  if (const long verify = SSL_get_verify_result(ssl); verify != X509_V_OK) {
    text += " (" + std::string(X509_verify_cert_error_string(verify)) + ")";
  }
  Error error(ErrorKind::Tls, std::move(text));
  error.set_library_code(CodeLibrary::OpenSslTls, code);
  return error;
}

bool is_ip_literal(std::string_view host) {
  std::array<unsigned char, 16> buffer{};
  const std::string h(host);
  return inet_pton(AF_INET, h.c_str(), buffer.data()) == 1 || inet_pton(AF_INET6, h.c_str(), buffer.data()) == 1;
}

// Keeps the newest session a connection receives (TLS 1.3 sends its tickets
// after the handshake, so the session right after SSL_connect is not the
// resumable one).
int keep_new_session(SSL* ssl, SSL_SESSION* session) {
  auto* slot = static_cast<TlsClientConnection::SessionSlot*>(SSL_get_ex_data(ssl, 0));
  if (slot == nullptr) return 0;
  if (slot->session != nullptr) SSL_SESSION_free(slot->session);
  slot->session = session;
  return 1;  // we keep the reference
}

Result<void> add_extra_root(SSL_CTX* ctx, std::string_view pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) return openssl_error("BIO_new_mem_buf");
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (cert == nullptr) return openssl_error("PEM certificate");
  const int added = X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), cert);
  X509_free(cert);
  if (added != 1) return openssl_error("X509_STORE_add_cert");
  return ok();
}

// Server name indication and the name or address the certificate must hold.
Result<void> expect_host(SSL* ssl, std::string_view host) {
  const std::string name(host);
  if (is_ip_literal(host)) {
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), name.c_str()) != 1) {
      return openssl_error("TLS address check");
    }
    return ok();
  }
  // SSL_set_tlsext_host_name is a macro with a C cast around SSL_ctrl.
  if (SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(name.c_str())) != 1 ||
      SSL_set1_host(ssl, name.c_str()) != 1) {
    return openssl_error("TLS server name");
  }
  return ok();
}

}  // namespace

TlsClientContext::~TlsClientContext() { SSL_CTX_free(m_ctx); }

Result<std::shared_ptr<const TlsClientContext>> TlsClientContext::create(
    std::optional<std::string_view> extra_ca_pem) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) return openssl_error("SSL_CTX_new");
  std::shared_ptr<const TlsClientContext> context(new TlsClientContext(ctx));
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1) return openssl_error("TLS minimum version");
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  if (SSL_CTX_set_default_verify_paths(ctx) != 1) return openssl_error("TLS trust store");
  if (extra_ca_pem) TRY(add_extra_root(ctx, *extra_ca_pem));
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(ctx, keep_new_session);
  return context;
}

TlsClientConnection::TlsClientConnection(SSL* ssl) : m_ssl(ssl) {}

TlsClientConnection::~TlsClientConnection() { SSL_free(m_ssl); }

Result<std::unique_ptr<TlsClientConnection>> TlsClientConnection::connect(const TlsClientContext& context, int fd,
                                                                          std::string_view host,
                                                                          const TlsClientConnection* resume) {
  SSL* ssl = SSL_new(context.m_ctx);
  if (ssl == nullptr) return openssl_error("SSL_new");
  std::unique_ptr<TlsClientConnection> connection(new TlsClientConnection(ssl));
  TRY(expect_host(ssl, host));
  if (resume == nullptr) {
    connection->m_session = std::make_unique<SessionSlot>();
    SSL_set_ex_data(ssl, 0, connection->m_session.get());
  } else {
    SSL_set_options(ssl, SSL_OP_IGNORE_UNEXPECTED_EOF);
    if (resume->m_session && resume->m_session->session != nullptr) {
      SSL_set_session(ssl, resume->m_session->session);
      // A TLS 1.3 session resumes once: the ticket the server sends on this
      // connection replaces it for the next one.
      SSL_set_ex_data(ssl, 0, resume->m_session.get());
    } else if (SSL_SESSION* current = SSL_get_session(resume->m_ssl)) {
      SSL_set_session(ssl, current);
    }
  }
  if (SSL_set_fd(ssl, fd) != 1) return openssl_error("SSL_set_fd");
  ERR_clear_error();
  errno = 0;
  const int ret = SSL_connect(ssl);
  if (ret != 1) return tls_io_error(ssl, ret, errno, "TLS handshake", TlsPhase::Handshake);
  return connection;
}

Result<std::size_t> TlsClientConnection::read(std::span<std::byte> buffer) {
  if (buffer.empty()) return std::size_t{0};
  const std::size_t want = std::min<std::size_t>(buffer.size(), INT_MAX);
  for (;;) {
    ERR_clear_error();
    errno = 0;
    const int got = SSL_read(m_ssl, buffer.data(), static_cast<int>(want));
    if (got > 0) return static_cast<std::size_t>(got);
    const int saved = errno;
    if (SSL_get_error(m_ssl, got) == SSL_ERROR_ZERO_RETURN) return std::size_t{0};
    if (saved == EINTR) continue;
    return tls_io_error(m_ssl, got, saved, "TLS read", TlsPhase::Established);
  }
}

Result<void> TlsClientConnection::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t want = std::min<std::size_t>(bytes.size(), INT_MAX);
    ERR_clear_error();
    errno = 0;
    const int sent = SSL_write(m_ssl, bytes.data(), static_cast<int>(want));
    if (sent <= 0) {
      const int saved = errno;
      if (saved == EINTR) continue;
      return tls_io_error(m_ssl, sent, saved, "TLS write", TlsPhase::Established);
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return ok();
}

void TlsClientConnection::shutdown() {
  ERR_clear_error();
  SSL_shutdown(m_ssl);  // one close alert; the peer's answer is not awaited
  ERR_clear_error();
}

}  // namespace moor::crypto

#include "moor-core/ftp/ftp_tls.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <array>
#include <cerrno>
#include <fstream>

#include "moor-core/crypto/openssl_error.h"
#include "moor-core/texts/remote_texts.h"

namespace moor::ftp {

int ftp_stream_new_session(SSL* ssl, SSL_SESSION* session);

namespace {

// Setting TLS up fails only inside OpenSSL: its own error, final.
Error tls_setup_error(std::string_view call) { return crypto::openssl_error(call); }

// At most 1 MiB + 1 bytes are read, so a huge file costs nothing.
Result<std::string> read_ca_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error::from_errno(errno).context(texts::kCouldNotReadPemFormatCaCertificate);
  std::string content(kMaxCaFileBytes + 1, '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  if (in.bad()) return Error::from_errno(errno).context(texts::kCouldNotReadPemFormatCaCertificate);
  content.resize(static_cast<std::size_t>(in.gcount()));
  if (content.size() > kMaxCaFileBytes) return Error(texts::kCaCertificateFileIsTooLarge);
  return content;
}

Result<void> add_extra_root(SSL_CTX* ctx, const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) return tls_setup_error("BIO_new_mem_buf");
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (cert == nullptr) return tls_setup_error("PEM certificate");
  const int added = X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), cert);
  X509_free(cert);
  if (added != 1) return tls_setup_error("X509_STORE_add_cert");
  return ok();
}

}  // namespace

FtpTlsContext::~FtpTlsContext() { SSL_CTX_free(m_ctx); }

Result<std::shared_ptr<const FtpTlsContext>> FtpTlsContext::create(const std::string& ca_file) {
  std::string extra;
  if (!ca_file.empty()) extra = TRY(read_ca_file(ca_file));
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) return tls_setup_error("SSL_CTX_new");
  std::shared_ptr<const FtpTlsContext> context(new FtpTlsContext(ctx));
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1) return tls_setup_error("TLS minimum version");
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  if (SSL_CTX_set_default_verify_paths(ctx) != 1) return tls_setup_error("TLS trust store");
  if (!ca_file.empty()) TRY(add_extra_root(ctx, extra));
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(ctx, ftp_stream_new_session);
  return context;
}

}  // namespace moor::ftp

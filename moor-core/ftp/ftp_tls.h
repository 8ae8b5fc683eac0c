#pragma once

#include <memory>
#include <string>

#include "moor-core/base/result.h"
#include "moor-core/ftp/ftp_stream.h"

namespace moor::ftp {

// The largest CA file a project may name.
inline constexpr std::uint64_t kMaxCaFileBytes = 1024 * 1024;

// The TLS settings of one FTPS server: TLS 1.2 or newer, certificate and
// host-name verification against OpenSSL's default trust paths plus an
// optional extra CA, client session cache on (data connections resume the
// control connection's session, as servers such as vsftpd require).
// Shared by the session and its data connections; immutable after creation;
// any thread.
class FtpTlsContext {
 public:
  ~FtpTlsContext();
  FtpTlsContext(const FtpTlsContext&) = delete;
  FtpTlsContext& operator=(const FtpTlsContext&) = delete;

  // `ca_file` empty: the default paths alone. Failures: "Could not read the
  // PEM-format CA certificate" with the I/O cause; "The CA certificate file
  // is too large" past 1 MiB; kind Tls when the content is not one PEM
  // certificate or OpenSSL refuses the settings.
  static Result<std::shared_ptr<const FtpTlsContext>> create(const std::string& ca_file);

  [[nodiscard]] SSL_CTX* get() const { return m_ctx; }

 private:
  explicit FtpTlsContext(SSL_CTX* ctx) : m_ctx(ctx) {}
  SSL_CTX* m_ctx;
};

}  // namespace moor::ftp

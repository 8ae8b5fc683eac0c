#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "moor-core/base/result.h"
#include "moor-core/ftp/ftp_stream.h"

namespace moor::ftp {

// The largest CA file a project may name.
inline constexpr std::uint64_t kMaxCaFileBytes = 1024 * 1024;

// The TLS settings of one FTPS server (crypto::TlsClientContext): the default
// trust paths plus the PEM CA certificate in `ca_file` (empty: the default
// paths alone); data connections resume the control connection's session.
// Failures: "Could not read the PEM-format CA certificate" with the I/O
// cause; "The CA certificate file is too large" past 1 MiB; kind Tls when
// the content is not one PEM certificate or OpenSSL refuses the settings.
[[nodiscard]] Result<std::shared_ptr<const FtpTlsContext>> ftp_tls_context(const std::string& ca_file);

}  // namespace moor::ftp

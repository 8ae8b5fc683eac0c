#pragma once

// Certificates a caller trusts besides the system's store (a test CA, an
// update channel's own CA), read once and added to each TLS context.
//
// Threads: a list is immutable once read; any thread may use it.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <vector>

#include "moor-core/base/result.h"

namespace moor::crypto {

class CertificateList {
 public:
  // Every certificate of a PEM file (at most 1 MiB). Failures: "could not
  // read <file>" around the system's error; "<file> is too large for a CA
  // file"; "<file> holds no PEM certificate".
  static Result<std::shared_ptr<const CertificateList>> read_pem_file(const std::filesystem::path& file);

  ~CertificateList();
  CertificateList(const CertificateList&) = delete;
  CertificateList& operator=(const CertificateList&) = delete;

  [[nodiscard]] std::size_t size() const;

  // Adds every certificate to the trust store of an OpenSSL SSL_CTX, given
  // untyped as TLS libraries hand it to their callbacks. Failure: the
  // OpenSSL error (kind Tls). The context's thread.
  Result<void> add_to_ssl_context(void* ssl_ctx) const;

 private:
  struct Certificates;
  explicit CertificateList(std::unique_ptr<Certificates> certificates);

  std::unique_ptr<Certificates> m_certificates;
};

}  // namespace moor::crypto

#include "moor-core/crypto/certificate_list.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "moor-core/crypto/openssl_error.h"

namespace moor::crypto {
namespace {

// A CA file larger than this is not a certificate list.
constexpr std::size_t kMaxCaFileBytes = 1 << 20;

struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};

}  // namespace

struct CertificateList::Certificates {
  std::vector<std::unique_ptr<X509, X509Free>> items;
};

CertificateList::CertificateList(std::unique_ptr<Certificates> certificates)
    : m_certificates(std::move(certificates)) {}
CertificateList::~CertificateList() = default;

std::size_t CertificateList::size() const { return m_certificates->items.size(); }

Result<std::shared_ptr<const CertificateList>> CertificateList::read_pem_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Error::from_errno(errno).context(fmt::format("could not read {}", file.string()));
  std::string pem(kMaxCaFileBytes + 1, '\0');
  in.read(pem.data(), static_cast<std::streamsize>(pem.size()));
  pem.resize(static_cast<std::size_t>(in.gcount()));
  if (pem.size() > kMaxCaFileBytes) return Error(fmt::format("{} is too large for a CA file", file.string()));
  auto certificates = std::make_unique<Certificates>();
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  while (bio) {
    X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
    if (cert == nullptr) break;
    certificates->items.emplace_back(cert);
  }
  // The read that ends the list leaves "no start line" queued.
  ERR_clear_error();
  if (certificates->items.empty()) return Error(fmt::format("{} holds no PEM certificate", file.string()));
  return std::shared_ptr<const CertificateList>(new CertificateList(std::move(certificates)));
}

Result<void> CertificateList::add_to_ssl_context(void* ssl_ctx) const {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  for (const auto& cert : m_certificates->items) {
    if (X509_STORE_add_cert(store, cert.get()) != 1) return openssl_error("X509_STORE_add_cert");
  }
  return ok();
}

}  // namespace moor::crypto

#include "moor-core/crypto/sha256.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

#include "moor-core/crypto/encoding.h"

namespace moor::crypto {

namespace {
[[noreturn]] void sha256_failed() {
  std::fputs("SHA-256 context failure in OpenSSL\n", stderr);
  std::abort();
}
}  // namespace

struct Sha256::Context {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(ctx); }
  void start() {
    if (ctx == nullptr || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) sha256_failed();
  }
};

Sha256::Sha256() : m_ctx(std::make_unique<Context>()) { m_ctx->start(); }
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::uint8_t> data) {
  if (!data.empty() && EVP_DigestUpdate(m_ctx->ctx, data.data(), data.size()) != 1) sha256_failed();
}

void Sha256::update(std::string_view data) {
  update(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(m_ctx->ctx, digest.data(), &len) != 1 || len != digest.size()) sha256_failed();
  m_ctx->start();
  return digest;
}

Sha256Digest Sha256::peek() const {
  Sha256 copy;
  if (EVP_MD_CTX_copy_ex(copy.m_ctx->ctx, m_ctx->ctx) != 1) sha256_failed();
  return copy.finish();
}

std::string Sha256::finish_hex() { return hex_encode(finish()); }

Sha256Digest sha256(std::span<const std::uint8_t> data) {
  Sha256 h;
  h.update(data);
  return h.finish();
}

std::string sha256_hex(std::string_view data) {
  Sha256 h;
  h.update(data);
  return h.finish_hex();
}

}  // namespace moor::crypto

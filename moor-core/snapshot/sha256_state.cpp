/*
 * Keeps one OpenSSL digest context initialised from construction on, so update() may directly
 * follow either construction or finish_hex(). A library call that fails ends the process, so
 * callers have no error to handle.
 */
#include "moor-core/snapshot/sha256_state.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

namespace moor::snapshot {

struct Sha256State::Context {
  EVP_MD_CTX* ctx = nullptr;
  ~Context() { EVP_MD_CTX_free(ctx); }
};

namespace {

[[noreturn]] void digest_failure() {
  std::fputs("SHA-256 digest context failed\n", stderr);
  std::abort();
}

void start(EVP_MD_CTX* ctx) {
  if (EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) digest_failure();
}

}  // namespace

Sha256State::Sha256State() : m_context(std::make_unique<Context>()) {
  m_context->ctx = EVP_MD_CTX_new();
  if (m_context->ctx == nullptr) digest_failure();
  start(m_context->ctx);
}

Sha256State::~Sha256State() = default;
Sha256State::Sha256State(Sha256State&&) noexcept = default;
Sha256State& Sha256State::operator=(Sha256State&&) noexcept = default;

void Sha256State::update(std::span<const std::byte> data) {
  // An empty span may carry a null pointer and adds nothing to the digest, so the library is not
  // called for it.
  if (data.empty()) return;
  if (EVP_DigestUpdate(m_context->ctx, data.data(), data.size()) != 1) digest_failure();
}

std::string Sha256State::finish_hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(m_context->ctx, digest, &length) != 1) digest_failure();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: byte 0x3a gives "3", then "a".
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0f];
  }
  // A finalised context takes no more data until it is initialised again.
  start(m_context->ctx);
  return out;
}

}  // namespace moor::snapshot

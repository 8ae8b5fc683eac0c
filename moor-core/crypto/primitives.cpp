#include "moor-core/crypto/primitives.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <climits>

#include "moor-core/crypto/openssl_error.h"

namespace moor::crypto {

namespace {

struct KdfDeleter {
  void operator()(EVP_KDF* p) const { EVP_KDF_free(p); }
  void operator()(EVP_KDF_CTX* p) const { EVP_KDF_CTX_free(p); }
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, KdfDeleter>;

// OSSL_PARAM wants non-const pointers even for inputs it only reads.
void* param_ptr(const void* p) {
  static std::uint8_t empty = 0;
  return p == nullptr ? &empty : const_cast<void*>(p);  // NOLINT
}

Result<void> derive(const char* name, OSSL_PARAM* params, std::span<std::uint8_t> out) {
  Owned<EVP_KDF> kdf(EVP_KDF_fetch(nullptr, name, nullptr));
  if (!kdf) return openssl_error("EVP_KDF_fetch");
  Owned<EVP_KDF_CTX> ctx(EVP_KDF_CTX_new(kdf.get()));
  if (!ctx) return openssl_error("EVP_KDF_CTX_new");
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) return openssl_error("EVP_KDF_derive");
  return ok();
}

}  // namespace

Result<void> hkdf_sha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt, std::string_view info,
                         std::span<std::uint8_t> out) {
  char digest[] = "SHA256";
  OSSL_PARAM params[5];
  OSSL_PARAM* p = params;
  *p++ = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
  *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, param_ptr(ikm.data()), ikm.size());
  // An empty salt equals HashLen zero bytes (RFC 5869), which is also what
  // OpenSSL uses when no salt is given.
  if (!salt.empty()) {
    *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, param_ptr(salt.data()), salt.size());
  }
  *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, param_ptr(info.data()), info.size());
  *p = OSSL_PARAM_construct_end();
  return derive("HKDF", params, out);
}

Result<Bytes32> hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
  Bytes32 mac{};
  std::size_t len = 0;
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.data(), key.size(), data.data(), data.size(),
                mac.data(), mac.size(), &len) == nullptr ||
      len != mac.size()) {
    return openssl_error("EVP_Q_mac");
  }
  return mac;
}

Result<void> scrypt(std::string_view password, std::span<const std::uint8_t> salt, int log_n,
                    std::span<std::uint8_t> out) {
  std::uint64_t n = std::uint64_t{1} << log_n;
  unsigned int r = 8;
  unsigned int parallel = 1;
  // OpenSSL refuses parameters whose buffers exceed maxmem: the V array
  // (128 * r * (N + 2) bytes) plus B (128 * r * p), with some slack.
  std::uint64_t maxmem = 128 * std::uint64_t{r} * (n + 2) + 128 * std::uint64_t{r} * parallel + (1 << 16);
  OSSL_PARAM params[7];
  OSSL_PARAM* p = params;
  *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, param_ptr(password.data()), password.size());
  *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, param_ptr(salt.data()), salt.size());
  *p++ = OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_N, &n);
  *p++ = OSSL_PARAM_construct_uint(OSSL_KDF_PARAM_SCRYPT_R, &r);
  *p++ = OSSL_PARAM_construct_uint(OSSL_KDF_PARAM_SCRYPT_P, &parallel);
  *p++ = OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_MAXMEM, &maxmem);
  *p = OSSL_PARAM_construct_end();
  return derive("SCRYPT", params, out);
}

Result<Bytes32> x25519_public_key(std::span<const std::uint8_t, 32> private_key) {
  Owned<EVP_PKEY> key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, private_key.data(), 32));
  if (!key) return openssl_error("EVP_PKEY_new_raw_private_key");
  Bytes32 pub{};
  std::size_t len = pub.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), pub.data(), &len) != 1 || len != pub.size()) {
    return openssl_error("EVP_PKEY_get_raw_public_key");
  }
  return pub;
}

Result<std::optional<SecretBuffer>> x25519_shared_secret(std::span<const std::uint8_t, 32> private_key,
                                                         std::span<const std::uint8_t, 32> peer_public) {
  Owned<EVP_PKEY> key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, private_key.data(), 32));
  if (!key) return openssl_error("EVP_PKEY_new_raw_private_key");
  Owned<EVP_PKEY> peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer_public.data(), 32));
  if (!peer) return openssl_error("EVP_PKEY_new_raw_public_key");
  Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1) return openssl_error("EVP_PKEY_derive_init");
  // With peer validation off OpenSSL still refuses a low-order peer by failing
  // the derivation; both that failure and an all-zero result mean "no secret".
  if (EVP_PKEY_derive_set_peer_ex(ctx.get(), peer.get(), 0) != 1) return openssl_error("EVP_PKEY_derive_set_peer");
  SecretBuffer secret = SecretBuffer::zeros(32);
  std::size_t len = secret.size();
  if (EVP_PKEY_derive(ctx.get(), secret.bytes(), &len) != 1) {
    ERR_clear_error();
    return std::optional<SecretBuffer>();
  }
  unsigned char any = 0;
  for (std::size_t i = 0; i < len; ++i) any |= secret.bytes()[i];
  if (len != 32 || any == 0) return std::optional<SecretBuffer>();
  return std::optional<SecretBuffer>(std::move(secret));
}

struct ChaChaPoly::State {
  EVP_CIPHER_CTX* enc = nullptr;
  EVP_CIPHER_CTX* dec = nullptr;
  ~State() {
    EVP_CIPHER_CTX_free(enc);
    EVP_CIPHER_CTX_free(dec);
  }
};

ChaChaPoly::ChaChaPoly(std::unique_ptr<State> state) : m_state(std::move(state)) {}
ChaChaPoly::~ChaChaPoly() = default;
ChaChaPoly::ChaChaPoly(ChaChaPoly&&) noexcept = default;
ChaChaPoly& ChaChaPoly::operator=(ChaChaPoly&&) noexcept = default;

Result<ChaChaPoly> ChaChaPoly::create(std::span<const std::uint8_t, 32> key) {
  auto state = std::make_unique<State>();
  state->enc = EVP_CIPHER_CTX_new();
  state->dec = EVP_CIPHER_CTX_new();
  if (state->enc == nullptr || state->dec == nullptr) return openssl_error("EVP_CIPHER_CTX_new");
  // The contexts keep their own copy of the key schedule and wipe it when freed.
  if (EVP_EncryptInit_ex(state->enc, EVP_chacha20_poly1305(), nullptr, key.data(), nullptr) != 1 ||
      EVP_DecryptInit_ex(state->dec, EVP_chacha20_poly1305(), nullptr, key.data(), nullptr) != 1) {
    return openssl_error("EVP_CipherInit_ex");
  }
  return ChaChaPoly(std::move(state));
}

Result<void> ChaChaPoly::seal(std::span<const std::uint8_t, kNonceSize> nonce,
                              std::span<const std::uint8_t> plaintext, std::span<std::uint8_t> out) {
  EVP_CIPHER_CTX* ctx = m_state->enc;
  int len = 0;
  if (plaintext.size() > INT_MAX || out.size() < plaintext.size() + kTagSize) {
    return Error(ErrorKind::InvalidInput, "ChaCha20-Poly1305 buffer size");
  }
  if (EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data()) != 1)
    return openssl_error("EVP_EncryptInit_ex");
  if (!plaintext.empty() &&
      EVP_EncryptUpdate(ctx, out.data(), &len, plaintext.data(), static_cast<int>(plaintext.size())) != 1) {
    return openssl_error("EVP_EncryptUpdate");
  }
  int tail = 0;
  if (EVP_EncryptFinal_ex(ctx, out.data() + len, &tail) != 1) return openssl_error("EVP_EncryptFinal_ex");
  if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, kTagSize, out.data() + plaintext.size()) != 1) {
    return openssl_error("EVP_CTRL_AEAD_GET_TAG");
  }
  return ok();
}

Result<bool> ChaChaPoly::open(std::span<const std::uint8_t, kNonceSize> nonce,
                              std::span<const std::uint8_t> ciphertext, std::span<std::uint8_t> out) {
  EVP_CIPHER_CTX* ctx = m_state->dec;
  if (ciphertext.size() < kTagSize) return false;
  std::size_t body = ciphertext.size() - kTagSize;
  if (body > INT_MAX || out.size() < body) return Error(ErrorKind::InvalidInput, "ChaCha20-Poly1305 buffer size");
  if (EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data()) != 1)
    return openssl_error("EVP_DecryptInit_ex");
  int len = 0;
  if (body > 0 && EVP_DecryptUpdate(ctx, out.data(), &len, ciphertext.data(), static_cast<int>(body)) != 1) {
    return openssl_error("EVP_DecryptUpdate");
  }
  if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, kTagSize,
                          const_cast<std::uint8_t*>(ciphertext.data() + body)) != 1) {  // NOLINT
    return openssl_error("EVP_CTRL_AEAD_SET_TAG");
  }
  int tail = 0;
  if (EVP_DecryptFinal_ex(ctx, out.data() + len, &tail) != 1) {
    ERR_clear_error();
    return false;
  }
  return true;
}

}  // namespace moor::crypto

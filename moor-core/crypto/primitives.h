#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"

// Thin wrappers over OpenSSL 3 EVP for the constructions of the age format.
// Every call may run on any thread; OpenSSL failures become openssl_error().
namespace moor::crypto {

using Bytes32 = std::array<std::uint8_t, 32>;

// HKDF-SHA-256 (RFC 5869) of `ikm` with `salt` (empty: no salt) and `info`
// into `out`.
Result<void> hkdf_sha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt, std::string_view info,
                         std::span<std::uint8_t> out);

// HMAC-SHA-256 of `data` under `key`.
Result<Bytes32> hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);

// scrypt (RFC 7914) with N = 2^log_n, r = 8, p = 1 into `out`. OpenSSL's
// memory cap is raised to exactly what these parameters need. Costs
// 128 * 8 * 2^log_n bytes of memory; callers bound log_n.
Result<void> scrypt(std::string_view password, std::span<const std::uint8_t> salt, int log_n,
                    std::span<std::uint8_t> out);

// The X25519 public key of a 32-byte private key.
Result<Bytes32> x25519_public_key(std::span<const std::uint8_t, 32> private_key);
// The X25519 shared secret; nullopt when the peer key is a low-order point
// (the all-zero secret that the format refuses).
Result<std::optional<SecretBuffer>> x25519_shared_secret(std::span<const std::uint8_t, 32> private_key,
                                                         std::span<const std::uint8_t, 32> peer_public);

// ChaCha20-Poly1305 (RFC 8439) with a fixed 32-byte key and 12-byte nonces,
// no associated data; keeps one OpenSSL context for many messages.
class ChaChaPoly {
 public:
  static constexpr std::size_t kTagSize = 16;
  static constexpr std::size_t kNonceSize = 12;

  static Result<ChaChaPoly> create(std::span<const std::uint8_t, 32> key);
  ~ChaChaPoly();
  ChaChaPoly(ChaChaPoly&&) noexcept;
  ChaChaPoly& operator=(ChaChaPoly&&) noexcept;

  // Writes plaintext.size() + 16 bytes (ciphertext, tag) to out.
  Result<void> seal(std::span<const std::uint8_t, kNonceSize> nonce, std::span<const std::uint8_t> plaintext,
                    std::span<std::uint8_t> out);
  // Writes ciphertext.size() - 16 bytes to out; false when the tag does not
  // verify (out then holds unauthenticated bytes that callers must not use).
  Result<bool> open(std::span<const std::uint8_t, kNonceSize> nonce, std::span<const std::uint8_t> ciphertext,
                    std::span<std::uint8_t> out);

 private:
  struct State;
  explicit ChaChaPoly(std::unique_ptr<State> state);
  std::unique_ptr<State> m_state;
};

}  // namespace moor::crypto

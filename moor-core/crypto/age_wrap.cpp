/*
 * Seals and opens the file key with ChaCha20-Poly1305, and decodes stanza arguments of a known
 * size. Both directions use the same wrap key and nonce, so a body from one opens with the other.
 */
#include "moor-core/crypto/age_wrap.h"

#include <array>

#include "moor-core/crypto/age_recipient.h"
#include "moor-core/crypto/encoding.h"
#include "moor-core/crypto/primitives.h"

namespace moor::crypto {

namespace {
// A constant nonce demands that no wrap key ever seals two different file keys.
// X25519Recipient::wrap meets this with a new ephemeral key per call.
constexpr std::array<std::uint8_t, ChaChaPoly::kNonceSize> kZeroNonce{};

// The size is not checked here: the key must hold at least 32 bytes.
std::span<const std::uint8_t, 32> key32(const SecretBuffer& key) {
  return std::span<const std::uint8_t, 32>(key.bytes(), 32);
}
}  // namespace

Result<std::vector<std::uint8_t>> seal_file_key(const SecretBuffer& wrap_key, const SecretBuffer& file_key) {
  ChaChaPoly aead = TRY(ChaChaPoly::create(key32(wrap_key)));
  std::vector<std::uint8_t> body(kAgeFileKeySize + ChaChaPoly::kTagSize);
  TRY(aead.seal(kZeroNonce, file_key.span(), body));
  return body;
}

Result<std::optional<SecretBuffer>> open_file_key(const SecretBuffer& wrap_key, std::span<const std::uint8_t> body) {
  ChaChaPoly aead = TRY(ChaChaPoly::create(key32(wrap_key)));
  SecretBuffer file_key = SecretBuffer::zeros(kAgeFileKeySize);
  bool opened = TRY(aead.open(kZeroNonce, body, file_key.mutable_span()));
  // A tag mismatch is an empty value, not an error, so a caller can go on to the next stanza.
  if (!opened) return std::optional<SecretBuffer>();
  return std::optional<SecretBuffer>(std::move(file_key));
}

std::optional<std::vector<std::uint8_t>> decode_fixed_base64(std::string_view text, std::size_t size) {
  auto bytes = base64_decode(text, false);
  if (!bytes || bytes->size() != size) return std::nullopt;
  return bytes;
}

}  // namespace moor::crypto

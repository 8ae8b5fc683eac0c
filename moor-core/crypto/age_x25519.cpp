/*
 * Wraps a file key to an X25519 public key and recovers it with the private one. Wrapping agrees
 * on a secret between a fresh ephemeral key and the recipient, derives a wrap key from it, and
 * stores the ephemeral public share beside the sealed file key. Unwrapping reaches the same secret
 * from that share and the private key, so both must go through the same derivation. Keys enter and
 * leave as Bech32 text.
 */
#include "moor-core/crypto/age_x25519.h"

#include <algorithm>

#include "moor-core/crypto/age_error.h"
#include "moor-core/crypto/age_wrap.h"
#include "moor-core/crypto/bech32.h"
#include "moor-core/crypto/encoding.h"
#include "moor-core/crypto/primitives.h"
#include "moor-core/crypto/random.h"

namespace moor::crypto {

namespace {

constexpr std::string_view kStanzaType = "X25519";
constexpr std::string_view kWrapInfo = "age-encryption.org/v1/X25519";
constexpr std::string_view kRecipientPrefix = "age";
// The upper case matters: bech32_encode takes the case of the whole text from this prefix.
constexpr std::string_view kIdentityPrefix = "AGE-SECRET-KEY-";

// HKDF(shared secret, share || recipient, info) as the wrap key.
Result<SecretBuffer> wrap_key(const SecretBuffer& shared, std::span<const std::uint8_t, 32> share,
                              std::span<const std::uint8_t, 32> recipient) {
  // Bytes 0 to 31 are the share and 32 to 63 the recipient. Both directions depend on this order;
  // changing it would make existing files unreadable.
  std::array<std::uint8_t, 64> salt{};
  std::copy(share.begin(), share.end(), salt.begin());
  std::copy(recipient.begin(), recipient.end(), salt.begin() + 32);
  SecretBuffer key = SecretBuffer::zeros(32);
  TRY(hkdf_sha256(shared.span(), salt, kWrapInfo, key.mutable_span()));
  return key;
}

}  // namespace

std::optional<X25519Recipient> X25519Recipient::parse(std::string_view text) {
  auto decoded = bech32_decode(text);
  // The length check must precede the copy below, which reads 32 bytes unconditionally.
  if (!decoded || decoded->hrp != kRecipientPrefix || decoded->data.size() != 32) return std::nullopt;
  std::array<std::uint8_t, 32> key{};
  std::copy_n(decoded->data.bytes(), 32, key.begin());
  return X25519Recipient(key);
}

std::string X25519Recipient::to_string() const {
  return std::string(bech32_encode(kRecipientPrefix, m_public).view());
}

Result<std::vector<AgeStanza>> X25519Recipient::wrap(const SecretBuffer& file_key) const {
  // The ephemeral private key is needed only within this call; the recipient gets just its public
  // share.
  SecretBuffer ephemeral = SecretBuffer::zeros(32);
  TRY(random_bytes(ephemeral.mutable_span()));
  std::span<const std::uint8_t, 32> eph(ephemeral.bytes(), 32);
  Bytes32 share = TRY(x25519_public_key(eph));
  auto shared = TRY(x25519_shared_secret(eph, m_public));
  if (!shared) return Error(ErrorKind::InvalidInput, "X25519 recipient is a low-order point");
  SecretBuffer key = TRY(wrap_key(*shared, share, m_public));
  AgeStanza stanza;
  stanza.type = kStanzaType;
  stanza.args.push_back(base64_encode(share, false));
  stanza.body = TRY(seal_file_key(key, file_key));
  std::vector<AgeStanza> out;
  out.push_back(std::move(stanza));
  return out;
}

// Expects at least 32 bytes of key, which parse checks beforehand. The public half is derived once
// and kept, because unwrap needs it for the salt.
std::optional<X25519Identity> X25519Identity::from_key(SecretBuffer key) {
  auto pub = x25519_public_key(std::span<const std::uint8_t, 32>(key.bytes(), 32));
  if (!pub) return std::nullopt;
  return X25519Identity(std::move(key), *pub);
}

Result<X25519Identity> X25519Identity::generate() {
  SecretBuffer key = SecretBuffer::zeros(32);
  TRY(random_bytes(key.mutable_span()));
  Bytes32 pub = TRY(x25519_public_key(std::span<const std::uint8_t, 32>(key.bytes(), 32)));
  return X25519Identity(std::move(key), pub);
}

std::optional<X25519Identity> X25519Identity::parse(std::string_view text) {
  auto decoded = bech32_decode(text);
  // The decoder returns the prefix in lower case, so it is compared with a lower-case literal and
  // not with kIdentityPrefix.
  if (!decoded || decoded->hrp != "age-secret-key-" || decoded->data.size() != 32) return std::nullopt;
  return from_key(std::move(decoded->data));
}

SecretBuffer X25519Identity::to_string() const { return bech32_encode(kIdentityPrefix, m_key.span()); }

Result<std::optional<SecretBuffer>> X25519Identity::unwrap(std::span<const AgeStanza> stanzas) const {
  for (const AgeStanza& stanza : stanzas) {
    // Stanzas of other kinds are skipped, but a malformed stanza of this kind fails the whole
    // call, even if a later one would have opened.
    if (stanza.type != kStanzaType) continue;
    if (stanza.args.size() != 1) return age_error(AgeFailure::Header);
    auto share = decode_fixed_base64(stanza.args[0], 32);
    if (!share) return age_error(AgeFailure::Header);
    // The body length is checked before any decryption is tried.
    if (stanza.body.size() != kAgeFileKeySize + 16) return age_error(AgeFailure::Header);
    std::span<const std::uint8_t, 32> share32(share->data(), 32);
    auto shared = TRY(x25519_shared_secret(std::span<const std::uint8_t, 32>(m_key.bytes(), 32), share32));
    // No shared secret means the share in the file is a low-order point, which is treated as a
    // malformed header.
    if (!shared) return age_error(AgeFailure::Header);
    SecretBuffer key = TRY(wrap_key(*shared, share32, m_public));
    auto file_key = TRY(open_file_key(key, stanza.body));
    // A body that does not open was probably sealed to another recipient of the same kind, so the
    // search continues.
    if (file_key) return file_key;
  }
  // No stanza was for this key. The empty value keeps that apart from a broken header.
  return std::optional<SecretBuffer>();
}

}  // namespace moor::crypto

#pragma once

#include <array>
#include <string>
#include <string_view>

#include "moor-core/crypto/age_recipient.h"

namespace moor::crypto {

// A public X25519 key of the age format; text form "age1..." (Bech32, lower case).
class X25519Recipient final : public AgeRecipient {
 public:
  explicit X25519Recipient(const std::array<std::uint8_t, 32>& public_key) : m_public(public_key) {}
  // nullopt unless the text is valid Bech32 with prefix "age" and 32 bytes.
  static std::optional<X25519Recipient> parse(std::string_view text);

  [[nodiscard]] std::string to_string() const;
  [[nodiscard]] const std::array<std::uint8_t, 32>& public_key() const { return m_public; }
  Result<std::vector<AgeStanza>> wrap(const SecretBuffer& file_key) const override;

 private:
  std::array<std::uint8_t, 32> m_public;
};

// A private X25519 key of the age format; text form "AGE-SECRET-KEY-1..."
// (Bech32, upper case, 74 characters). The key lives in a SecretBuffer.
// Movable, copied only through clone().
class X25519Identity final : public AgeIdentity {
 public:
  // A new key from the system's generator.
  static Result<X25519Identity> generate();
  // nullopt unless the text is valid Bech32 (one case throughout) with the
  // prefix "AGE-SECRET-KEY-" and 32 bytes of key.
  static std::optional<X25519Identity> parse(std::string_view text);

  [[nodiscard]] X25519Identity clone() const { return X25519Identity(m_key.clone(), m_public); }
  // The upper-case text form (a secret: wiped with its buffer).
  [[nodiscard]] SecretBuffer to_string() const;
  [[nodiscard]] X25519Recipient recipient() const { return X25519Recipient(m_public); }
  Result<std::optional<SecretBuffer>> unwrap(std::span<const AgeStanza> stanzas) const override;

 private:
  X25519Identity(SecretBuffer key, const std::array<std::uint8_t, 32>& public_key)
      : m_key(std::move(key)), m_public(public_key) {}
  static std::optional<X25519Identity> from_key(SecretBuffer key);

  SecretBuffer m_key;
  std::array<std::uint8_t, 32> m_public;
};

}  // namespace moor::crypto

/*
 * Wraps and unwraps an age file key with a passphrase. Both directions derive a 32-byte wrapping
 * key through derive_wrap_key, from the passphrase, a salt and a work factor; wrap() stores the
 * last two as the stanza's arguments so that unwrap() can repeat the derivation. As those
 * arguments come from the file, unwrap() checks them and the cost limit before doing any scrypt
 * work.
 */
#include "moor-core/crypto/age_scrypt.h"

#include <algorithm>
#include <array>

#include "moor-core/crypto/age_error.h"
#include "moor-core/crypto/age_wrap.h"
#include "moor-core/crypto/encoding.h"
#include "moor-core/crypto/primitives.h"
#include "moor-core/crypto/random.h"

namespace moor::crypto {

namespace {

constexpr std::string_view kStanzaType = "scrypt";
constexpr std::string_view kSaltLabel = "age-encryption.org/v1/scrypt";
constexpr std::size_t kSaltSize = 16;

// The scrypt salt is the 28-byte label followed by the 16 bytes from the stanza, 44 bytes in all.
Result<SecretBuffer> derive_wrap_key(const SecretBuffer& passphrase, std::span<const std::uint8_t> salt,
                                     int work_factor) {
  std::vector<std::uint8_t> full_salt(kSaltLabel.begin(), kSaltLabel.end());
  full_salt.insert(full_salt.end(), salt.begin(), salt.end());
  SecretBuffer key = SecretBuffer::zeros(32);
  TRY(scrypt(passphrase.view(), full_salt, work_factor, key.mutable_span()));
  return key;
}

// A work factor in canonical decimal (no sign, no leading zero), 1 to 99;
// nullopt otherwise.
std::optional<int> parse_work_factor(std::string_view text) {
  // "10" passes and builds up as 1, then 10, while "0", "010" and "100" are refused.
  if (text.empty() || text.size() > 2 || text[0] == '0') return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

// An out-of-range factor is clamped without an error: 0 becomes 1 and 40 becomes 20.
ScryptRecipient::ScryptRecipient(std::string_view passphrase, int work_factor)
    : m_passphrase(passphrase), m_work_factor(std::clamp(work_factor, 1, kAgeScryptMaxWorkFactor)) {}

Result<std::vector<AgeStanza>> ScryptRecipient::wrap(const SecretBuffer& file_key) const {
  std::array<std::uint8_t, kSaltSize> salt{};
  TRY(random_bytes(salt));
  SecretBuffer key = TRY(derive_wrap_key(m_passphrase, salt, m_work_factor));
  AgeStanza stanza;
  stanza.type = kStanzaType;
  stanza.args = {base64_encode(salt, false), std::to_string(m_work_factor)};
  stanza.body = TRY(seal_file_key(key, file_key));
  std::vector<AgeStanza> out;
  out.push_back(std::move(stanza));
  return out;
}

ScryptIdentity::ScryptIdentity(std::string_view passphrase, int max_work_factor)
    : m_passphrase(passphrase), m_max_work_factor(std::clamp(max_work_factor, 1, kAgeScryptMaxWorkFactor)) {}

Result<std::optional<SecretBuffer>> ScryptIdentity::unwrap(std::span<const AgeStanza> stanzas) const {
  for (const AgeStanza& stanza : stanzas) {
    if (stanza.type != kStanzaType) continue;
    if (stanza.args.size() != 2) return age_error(AgeFailure::Header);
    auto salt = decode_fixed_base64(stanza.args[0], kSaltSize);
    auto work_factor = parse_work_factor(stanza.args[1]);
    // The body must be the 16-byte file key plus 16 bytes of sealing overhead, 32 in all.
    if (!salt || !work_factor || stanza.body.size() != kAgeFileKeySize + 16) return age_error(AgeFailure::Header);
    // This must come before the derivation, since each step of the factor doubles scrypt's cost.
    if (*work_factor > m_max_work_factor) return age_error(AgeFailure::WorkFactor);
    SecretBuffer key = TRY(derive_wrap_key(m_passphrase, *salt, *work_factor));
    auto file_key = TRY(open_file_key(key, stanza.body));
    // A key that does not open the body, as with a wrong passphrase, is no error here; the search
    // goes on and may end in nullopt.
    if (file_key) return file_key;
  }
  return std::optional<SecretBuffer>();
}

}  // namespace moor::crypto

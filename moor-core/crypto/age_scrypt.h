#pragma once

#include "moor-core/crypto/age_recipient.h"

namespace moor::crypto {

// The work factor (log2 N of scrypt) that new passphrase files use.
constexpr int kAgeScryptWorkFactor = 18;
// The highest work factor any reader accepts, whatever its caller allows:
// 2^20 * 1 KiB = 1 GiB of memory and about four times the cost of 18. A
// crafted file cannot make us allocate more.
constexpr int kAgeScryptMaxWorkFactor = 20;

// A passphrase recipient ("scrypt" stanza). The passphrase is copied into a
// SecretBuffer. A file with this recipient has no other recipient.
class ScryptRecipient final : public AgeRecipient {
 public:
  // work_factor is log2 N, 1 to kAgeScryptMaxWorkFactor.
  explicit ScryptRecipient(std::string_view passphrase, int work_factor = kAgeScryptWorkFactor);
  Result<std::vector<AgeStanza>> wrap(const SecretBuffer& file_key) const override;
  [[nodiscard]] bool must_be_alone() const override { return true; }

 private:
  SecretBuffer m_passphrase;
  int m_work_factor;
};

// A passphrase identity. Refuses (AgeFailure::WorkFactor) a stanza whose work
// factor exceeds max_work_factor, itself capped at kAgeScryptMaxWorkFactor.
class ScryptIdentity final : public AgeIdentity {
 public:
  explicit ScryptIdentity(std::string_view passphrase, int max_work_factor = kAgeScryptMaxWorkFactor);
  Result<std::optional<SecretBuffer>> unwrap(std::span<const AgeStanza> stanzas) const override;

 private:
  SecretBuffer m_passphrase;
  int m_max_work_factor;
};

}  // namespace moor::crypto

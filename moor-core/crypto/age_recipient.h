#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"

namespace moor::crypto {

// The 16-byte symmetric key of one age file.
constexpr std::size_t kAgeFileKeySize = 16;

// One recipient stanza of an age header: a type, its arguments, its body.
struct AgeStanza {
  std::string type;
  std::vector<std::string> args;
  std::vector<std::uint8_t> body;
};

// Something a file can be encrypted to (a public key, a passphrase).
class AgeRecipient {
 public:
  virtual ~AgeRecipient() = default;
  // Wraps the file key into stanzas. Fails only when the system cannot
  // provide randomness or the key derivation fails.
  virtual Result<std::vector<AgeStanza>> wrap(const SecretBuffer& file_key) const = 0;
  // True for the passphrase kind, which must be a file's only recipient.
  [[nodiscard]] virtual bool must_be_alone() const { return false; }
};

// Something that may open a file (a private key, a passphrase).
class AgeIdentity {
 public:
  virtual ~AgeIdentity() = default;
  // The file key from the first stanza this identity opens; nullopt when no
  // stanza is for it; an age_error(Header) for a malformed stanza of its own
  // type, age_error(WorkFactor) when a passphrase stanza costs too much.
  virtual Result<std::optional<SecretBuffer>> unwrap(std::span<const AgeStanza> stanzas) const = 0;
};

}  // namespace moor::crypto

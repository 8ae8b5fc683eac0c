#pragma once

#include <optional>

#include "moor-core/base/error.h"

namespace moor::crypto {

// Why reading an age file failed, for callers that react differently (a wrong
// password against a damaged file). Errors of the byte source itself pass
// through with their own kind and have no AgeFailure.
enum class AgeFailure {
  Header = 1,  // the header (or the payload nonce) is malformed or unsupported
  WorkFactor,  // a passphrase stanza demands more scrypt work than allowed
  NoMatch,     // no identity opens any stanza (wrong password or key)
  Mac,         // the header MAC does not verify: the header was altered
  Payload,     // the encrypted payload is damaged, truncated or extended
};

// The error for a failure of the age format: kind InvalidData, the failure as
// its CodeLibrary::Age code, the text of `failure` in the calling thread's language.
[[nodiscard]] Error age_error(AgeFailure failure);
// The AgeFailure of an error made by age_error, else nullopt (the error
// itself is tested, not its causes).
[[nodiscard]] std::optional<AgeFailure> age_failure(const Error& error);

}  // namespace moor::crypto

#pragma once

#include <span>
#include <string>
#include <string_view>

#include "moor-core/base/byte_stream.h"
#include "moor-core/base/result.h"
#include "moor-core/crypto/age_stream.h"

namespace moor::testing {

// The whole plaintext of an age file, read through the program's own reader
// (open, unlock, read to the verified end); fails as that reader fails.
Result<std::string> decrypt_age(ByteSource& source, std::span<const crypto::AgeIdentity* const> identities);
Result<std::string> decrypt_age(std::string_view file, const crypto::AgeIdentity& identity);

}  // namespace moor::testing

#pragma once

#include <cstdint>
#include <span>

#include "moor-core/base/result.h"

namespace moor::crypto {

// Fills `out` from the operating system's cryptographic generator (OpenSSL
// RAND_bytes). Fails only when the generator cannot be seeded; any thread.
Result<void> random_bytes(std::span<std::uint8_t> out);

}  // namespace moor::crypto

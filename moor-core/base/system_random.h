#pragma once

#include <cstdint>
#include <span>

#include "moor-core/base/result.h"

namespace moor {

// Fills `out` from the kernel's cryptographic generator (getrandom(2)),
// for names and identifiers that must not be guessable. Repeats after a
// signal and after a short read until every byte is filled. Blocks only
// while the kernel's generator is not yet seeded, early after boot. Fails
// with the system error (say, a kernel without getrandom); `out` is then
// partly filled and must not be used. Any thread.
[[nodiscard]] Result<void> system_random_bytes(std::span<std::uint8_t> out);

}  // namespace moor

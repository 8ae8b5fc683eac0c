#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "moor-core/base/secret_buffer.h"

namespace moor::crypto {

// Bech32 (BIP 173 checksum) as the age format uses it for keys: no length
// limit, 8-bit data regrouped into 5-bit words.
//
// bech32_encode writes the human-readable part as given and the data part in
// the same case (upper when the prefix has an upper-case letter). The result
// is a SecretBuffer because identities pass through here.
[[nodiscard]] SecretBuffer bech32_encode(std::string_view hrp, std::span<const std::uint8_t> data);

struct Bech32Decoded {
  std::string hrp;    // lower-cased
  SecretBuffer data;  // the 8-bit payload
};

// Decodes a Bech32 text: refuses mixed case, characters outside 33..126, a
// missing separator, an empty prefix, a bad checksum, and data whose padding
// bits are not zero. nullopt on any of these.
[[nodiscard]] std::optional<Bech32Decoded> bech32_decode(std::string_view text);

}  // namespace moor::crypto

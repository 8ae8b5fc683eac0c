#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"

// Helpers shared by the recipient kinds of the age format.
namespace moor::crypto {

// Encrypts the 16-byte file key under a 32-byte wrap key (ChaCha20-Poly1305,
// zero nonce): the 32-byte stanza body.
Result<std::vector<std::uint8_t>> seal_file_key(const SecretBuffer& wrap_key, const SecretBuffer& file_key);
// The file key from a 32-byte body; nullopt when the tag does not verify.
Result<std::optional<SecretBuffer>> open_file_key(const SecretBuffer& wrap_key, std::span<const std::uint8_t> body);

// The bytes of a stanza argument in unpadded canonical base64 of exactly
// `size` bytes, else nullopt.
std::optional<std::vector<std::uint8_t>> decode_fixed_base64(std::string_view text, std::size_t size);

}  // namespace moor::crypto

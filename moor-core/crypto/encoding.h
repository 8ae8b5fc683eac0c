#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace moor::crypto {

// Lower-case hexadecimal of the bytes.
[[nodiscard]] std::string hex_encode(std::span<const std::uint8_t> bytes);

// Standard base64 (RFC 4648 alphabet "+/"), with "=" padding when `pad`.
[[nodiscard]] std::string base64_encode(std::span<const std::uint8_t> bytes, bool pad = true);
// Decodes standard base64. With `padded` the text must carry "=" padding to a
// multiple of four; without it, padding is refused. Only canonical encodings
// are accepted: the unused low bits of the last character must be zero.
// nullopt on any other character (white space included).
[[nodiscard]] std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text, bool padded = true);

}  // namespace moor::crypto

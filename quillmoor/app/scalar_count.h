#pragma once

#include <cstddef>
#include <string_view>

namespace quillmoor {

// The length of UTF-8 text in Unicode scalar values, as the password rules
// count it: every byte that does not continue a sequence. Pure.
[[nodiscard]] constexpr std::size_t scalar_count(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U ? 1 : 0;
  return n;
}

}  // namespace quillmoor

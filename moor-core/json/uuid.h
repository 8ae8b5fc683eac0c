#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"

namespace moor {

// A UUID: 16 bytes. Written as 36 lower-case hyphenated characters; read from
// the simple form (32 hex digits), the hyphenated form (8-4-4-4-12), the
// braced hyphenated form and the URN form ("urn:uuid:" + hyphenated), hex
// digits in either case.
class Uuid {
 public:
  constexpr Uuid() = default;
  explicit constexpr Uuid(const std::array<std::uint8_t, 16>& bytes) : m_bytes(bytes) {}

  // A random (version 4) UUID from the kernel's generator; the process ends
  // with the system's error when there is none (system_random_bytes).
  [[nodiscard]] static Uuid random();
  // Parses a text in one of the forms above. On failure the error (kind
  // InvalidInput) carries the parser's reason, for example "invalid group
  // count: expected 5, found 3"; positions in reasons count from 1.
  [[nodiscard]] static Result<Uuid> parse(std::string_view text);

  [[nodiscard]] const std::array<std::uint8_t, 16>& bytes() const { return m_bytes; }
  [[nodiscard]] bool is_nil() const { return *this == Uuid(); }
  // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", lower case.
  [[nodiscard]] std::string to_string() const;

  auto operator<=>(const Uuid&) const = default;

 private:
  std::array<std::uint8_t, 16> m_bytes{};
};

}  // namespace moor

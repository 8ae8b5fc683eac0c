#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace moor::url {

// The percent-encode sets of the URL Standard. Each set includes the ones
// listed before it in the standard's chain (C0 control ⊂ fragment, C0 control
// ⊂ query ⊂ special-query, query ⊂ path ⊂ userinfo ⊂ component); a byte is
// encoded when the set holds it. Bytes above 0x7E are in every set, so UTF-8
// input is encoded byte by byte, exactly as encoding its code points would.
enum class EncodeSet : std::uint16_t {
  C0Control = 1U << 0,
  Fragment = 1U << 1,
  Query = 1U << 2,
  SpecialQuery = 1U << 3,
  Path = 1U << 4,
  Userinfo = 1U << 5,
  Component = 1U << 6,
  // A single path segment written by segment append: the path set with "/",
  // so the segment can never split into two.
  PathSegment = 1U << 7,
  // The same for a URL with a special scheme, where "\\" also splits paths.
  SpecialPathSegment = 1U << 8,
};

// True when `byte` must be percent-encoded in `set`.
[[nodiscard]] bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends `input` to `out`, every byte of `set` written as "%XX" (upper-case hex).
// Any thread; never fails.
void percent_encode_append(std::string& out, std::string_view input, EncodeSet set);
[[nodiscard]] std::string percent_encode(std::string_view input, EncodeSet set);

// Percent-decodes bytes: "%" followed by two hex digits becomes that byte,
// anything else is copied. The result may hold any byte (not necessarily UTF-8).
[[nodiscard]] std::string percent_decode(std::string_view input);

}  // namespace moor::url

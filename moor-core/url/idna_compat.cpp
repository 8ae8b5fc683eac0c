/*
 * Rewrites selected code points of a UTF-8 domain before it goes to ICU. The mapping function
 * answers with a replacement code point or one of two negative markers, and the public function
 * walks the domain once and acts on that answer. Copying starts at the first change, so a domain
 * with nothing to map costs only the scan.
 */
#include "moor-core/url/idna_compat.h"

#include <unicode/utf8.h>

#include <cstdint>

namespace moor::url {
namespace {

// Both markers are negative, so they can't collide with a code point.
constexpr UChar32 kIgnore = -1;
constexpr UChar32 kKeep = -2;

UChar32 mapping(UChar32 c) {
  // The two ranges run in parallel, so one offset serves all: U+10A3 gives U+2D03.
  if (c >= 0x10A0 && c <= 0x10C5) return c - 0x10A0 + 0x2D00;
  switch (c) {
    case 0x10C7: return 0x2D27;
    case 0x10CD: return 0x2D2D;
    case 0x1E9E: return 0x00DF;
    case 0x04C0: return 0x04CF;
    case 0x2183: return 0x2184;
    case 0x2F868: return 0x36FC;
    case 0x2F874: return 0x5F53;
    case 0x2F91F: return 0x243AB;
    case 0x2F95F: return 0x7AEE;
    case 0x2F9BF: return 0x45D7;
    case 0x115F:
    case 0x1160:
    case 0x17B4:
    case 0x17B5:
    case 0x3164:
    case 0xFFA0:
    case 0x180E:
    case 0x206A:
    case 0x206B:
    case 0x206C:
    case 0x206D:
    case 0x206E:
    case 0x206F: return kIgnore;
    default: return kKeep;
  }
}

void append_utf8(std::string& out, UChar32 c) {
  char buf[4];
  int32_t n = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<std::uint8_t*>(buf), n, 4, c, error);
  if (!error) out.append(buf, static_cast<std::size_t>(n));
}

}  // namespace

bool map_to_unicode_15_1(std::string_view domain, std::string& out) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(domain.data());
  const auto length = static_cast<int32_t>(domain.size());
  bool changed = false;
  std::string result;
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    // U8_NEXT yields a negative value for malformed UTF-8; such bytes are kept as they are.
    const UChar32 m = c < 0 ? kKeep : mapping(c);
    if (m == kKeep) {
      if (changed) result.append(domain.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
      continue;
    }
    // First change: take over the untouched prefix. From here on, kept sequences must be appended
    // too.
    if (!changed) {
      result.assign(domain.substr(0, static_cast<std::size_t>(start)));
      changed = true;
    }
    if (m != kIgnore) append_utf8(result, m);
  }
  // Assigned only after the last read of the domain. A domain made up of ignored code points alone
  // gives an empty result and true.
  if (changed) out = std::move(result);
  return changed;
}

}  // namespace moor::url

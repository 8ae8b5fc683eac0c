/*
 * Percent-encodes and decodes bytes with one lookup table built at compile time. A table entry is
 * a bit mask with one bit per encode set, so testing a byte against a set is a single AND,
 * whatever the set. Encoding copies runs of unaffected bytes in one go, while decoding looks at
 * hex pairs and leaves malformed escapes alone.
 */
#include "moor-core/url/percent_encoding.h"

#include <array>

namespace moor::url {
namespace {

constexpr std::uint16_t bit(EncodeSet s) { return static_cast<std::uint16_t>(s); }

constexpr std::array<std::uint16_t, 256> make_table() {
  std::array<std::uint16_t, 256> t{};
  const std::uint16_t fragment = bit(EncodeSet::Fragment);
  // These masks carry the nesting of the sets: a byte added at one level also gets the bits of the
  // wider sets. Fragment stands apart, so "#" is encoded in a query but not in a fragment.
  const std::uint16_t query = bit(EncodeSet::Query) | bit(EncodeSet::SpecialQuery) | bit(EncodeSet::Path) |
                              bit(EncodeSet::Userinfo) | bit(EncodeSet::Component) | bit(EncodeSet::PathSegment) |
                              bit(EncodeSet::SpecialPathSegment);
  const std::uint16_t path = bit(EncodeSet::Path) | bit(EncodeSet::Userinfo) | bit(EncodeSet::Component) |
                             bit(EncodeSet::PathSegment) | bit(EncodeSet::SpecialPathSegment);
  const std::uint16_t userinfo = bit(EncodeSet::Userinfo) | bit(EncodeSet::Component);
  const std::uint16_t component = bit(EncodeSet::Component);
  for (int b = 0; b < 0x20; ++b) t[b] = 0xFFFF;
  for (int b = 0x7F; b < 0x100; ++b) t[b] = 0xFFFF;
  auto add = [&t](char c, std::uint16_t bits) { t[static_cast<unsigned char>(c)] |= bits; };
  for (char c : {' ', '"', '<', '>', '`'}) add(c, fragment);
  for (char c : {' ', '"', '#', '<', '>'}) add(c, query);
  add('\'', bit(EncodeSet::SpecialQuery));
  for (char c : {'?', '^', '`', '{', '}'}) add(c, path);
  add('/', bit(EncodeSet::PathSegment) | bit(EncodeSet::SpecialPathSegment));
  add('\\', bit(EncodeSet::SpecialPathSegment));
  for (char c : {'/', ':', ';', '=', '@', '[', '\\', ']', '^', '|'}) add(c, userinfo);
  // "%" belongs to the component set alone of these sets, so text already escaped passes through
  // the others unchanged: "%2F" stays "%2F" in a path but becomes "%252F" in a component.
  for (char c : {'$', '%', '&', '+', ','}) add(c, component);
  return t;
}

constexpr std::array<std::uint16_t, 256> kTable = make_table();
constexpr char kHex[] = "0123456789ABCDEF";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) { return (kTable[byte] & bit(set)) != 0; }

void percent_encode_append(std::string& out, std::string_view input, EncodeSet set) {
  const std::uint16_t mask = bit(set);
  // Start of the bytes not yet copied. For "a b" with the query set, the space at 1 flushes "a",
  // writes "%20" and moves run to 2; the final append adds "b".
  std::size_t run = 0;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const auto b = static_cast<unsigned char>(input[i]);
    if ((kTable[b] & mask) == 0) continue;
    out.append(input.data() + run, i - run);
    const char enc[3] = {'%', kHex[b >> 4], kHex[b & 0xF]};
    out.append(enc, 3);
    run = i + 1;
  }
  out.append(input.data() + run, input.size() - run);
}

std::string percent_encode(std::string_view input, EncodeSet set) {
  std::string out;
  out.reserve(input.size());
  percent_encode_append(out, input, set);
  return out;
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // Both digits must lie inside the input, so a trailing "%4" is copied as text.
    if (input[i] == '%' && i + 2 < input.size()) {
      const int hi = hex_value(input[i + 1]);
      const int lo = hex_value(input[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Skips the digits, so decoded output is not decoded again: "%2541" becomes "%41".
        i += 2;
        continue;
      }
    }
    out.push_back(input[i]);
  }
  return out;
}

}  // namespace moor::url

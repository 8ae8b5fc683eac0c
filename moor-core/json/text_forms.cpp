// The text forms shared by the reader's messages and the writers: found-value
// descriptions, quoted texts, the shortest double form, UTF-8 checks.

#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "moor-core/json/reader.h"

namespace moor::json {
namespace {

// Whether a character is shown as itself inside a quoted text: not a control,
// format, surrogate, private-use, unassigned or separator character (the
// space excepted), and not a combining (grapheme-extending) one.
bool prints_plainly(UChar32 c) {
  // Tested first because ICU classes the space as U_SPACE_SEPARATOR, which is refused below. Other
  // characters of that class, such as the no-break space U+00A0, are escaped.
  if (c == ' ') return true;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR: return false;
    default: return u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) == 0;
  }
}

// Decodes one UTF-8 character of valid input; returns its length.
std::size_t decode_utf8(std::string_view s, std::size_t i, std::uint32_t& cp) {
  // The first byte alone decides the length, and the bytes after it are read without a bounds
  // check, so the input must be valid UTF-8. For C3 A9 the result is (3 << 6) | 0x29 = 0xE9, with
  // length 2.
  const auto b = static_cast<unsigned char>(s[i]);
  auto cont = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  if (b < 0xE0) {
    cp = ((b & 0x1Fu) << 6) | cont(1);
    return 2;
  }
  if (b < 0xF0) {
    cp = ((b & 0x0Fu) << 12) | (cont(1) << 6) | cont(2);
    return 3;
  }
  cp = ((b & 0x07u) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
  return 4;
}

}  // namespace

// Walks the text character by character, so it needs valid UTF-8. The reserved size fits a text
// without escapes; each escape makes the result longer.
std::string debug_quoted(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 2);
  out.push_back('"');
  std::size_t i = 0;
  while (i < utf8.size()) {
    std::uint32_t cp = 0;
    const std::size_t len = decode_utf8(utf8, i, cp);
    switch (cp) {
      case 0: out += "\\0"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default:
        // Printable ASCII skips the ICU lookup; the quote and the backslash were already handled
        // above.
        if ((cp >= 0x20 && cp < 0x7F) || prints_plainly(static_cast<UChar32>(cp))) {
          out.append(utf8.substr(i, len));
        } else {
          out += fmt::format("\\u{{{:x}}}", cp);
        }
    }
    i += len;
  }
  out.push_back('"');
  return out;
}

std::string describe_unsigned(std::uint64_t v) { return fmt::format("integer `{}`", v); }
std::string describe_signed(std::int64_t v) { return fmt::format("integer `{}`", v); }
std::string describe_float(double v) { return fmt::format("floating point `{}`", format_double(v)); }
std::string describe_string(std::string_view utf8) { return "string " + debug_quoted(utf8); }

std::string format_double(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  std::string out;
  // signbit instead of a comparison with zero, so that negative zero is written as "-0.0".
  if (std::signbit(v)) out.push_back('-');
  const double a = std::fabs(v);
  if (a == 0) return out + "0.0";
  // Shortest round-trip digits and the decimal exponent of the first digit.
  char buf[64];
  // Without a precision, to_chars gives the fewest digits that read back as the same double, e.g.
  // 1234.5 as "1.2345e+03". The buffer is far larger than the longest such text.
  const auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t epos = sci.find('e');
  std::string digits;
  for (const char c : sci.substr(0, epos)) {
    if (c != '.') digits.push_back(c);
  }
  int exp10 = 0;
  // from_chars refuses a leading plus, so it is stepped over, while a minus is left for it to
  // read.
  std::from_chars(sci.data() + epos + (sci[epos + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp10);
  const int length = static_cast<int>(digits.size());
  // kk is the number of digits before the decimal point, and k the number of zeros to add after
  // the digits. For 1234.5 the digits are 12345 and exp10 is 3, so kk is 4 and k is -1.
  const int kk = exp10 + 1;  // position of the decimal point after the first digit
  const int k = kk - length;
  // Whole numbers of up to 16 digits: 1500 has digits 15, kk 4 and k 2, giving "1500.0". 1e16 has
  // kk 17 and takes the exponent form.
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out.push_back('.');
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // Small fractions: 0.00012 has digits 12 and kk -3, so three zeros follow "0.". The smallest
    // power of ten written this way is 0.00001, with kk -4.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out += digits.substr(1);
    }
    // 1.5e-7 has kk -6 and ends in "e-7". A single digit gets no point, and a positive exponent no
    // plus: "1e16".
    out += fmt::format("e{}", kk - 1);
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // ASCII runs eight bytes at a time.
    if (i + 8 <= n) {
      std::uint64_t w;
      // memcpy because p + i need not be aligned for a 64-bit read. The mask tests the top bit of
      // all eight bytes alike, so byte order does not matter.
      std::memcpy(&w, p + i, 8);
      if ((w & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    // Bounds of the second byte, narrowed below for four lead bytes. After E0 or F0 a lower byte
    // would be an overlong form, after ED a higher one would be a surrogate, and after F4 a higher
    // one would pass U+10FFFF.
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // Must come before the checks below, which read up to len bytes from i.
    if (i + len > n) return false;
    if (p[i + 1] < lo || p[i + 1] > hi) return false;
    for (std::size_t k = 2; k < len; ++k) {
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
    }
    i += len;
  }
  return true;
}

}  // namespace moor::json

/*
 * Parses the host part of a URL and appends its normalised text. parse_host picks the route:
 * brackets lead to the IPv6 parser, a host of a non-special scheme is checked and percent-encoded
 * as opaque, and the remaining hosts become ASCII domains. A domain whose last label looks numeric
 * must then parse as IPv4 or the host is refused. Addresses pass through integers, so different
 * spellings of one address give the same text. On failure the output is left untouched or cut back
 * to its earlier length.
 */
#include "moor-core/url/url_host.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <climits>

#include "moor-core/url/idna_compat.h"
#include "moor-core/url/percent_encoding.h"

namespace moor::url {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Returns -1 for a non-digit, so callers test the sign before using the value.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// '%' is absent from this set, so an opaque host may keep escapes such as "a%20b".
bool is_forbidden_host_byte(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

// Adds '%' because domains are checked after decoding: "a%2541" decodes once to "a%41" and is
// refused.
bool is_forbidden_domain_byte(unsigned char c) {
  return is_forbidden_host_byte(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// An IPv4 number: decimal, octal with a leading 0, hex with 0x. Values above
// 2^32 are clamped to 2^32 + 1 so huge inputs still fail the range test.
constexpr std::uint64_t kTooBig = (std::uint64_t{1} << 32) + 1;
// A bare "0x" counts as 0, since the loop then has no digits to read. "08" fails because 8 is no
// octal digit.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  unsigned radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : s) {
    const int d = hex_digit(c);
    if (d < 0 || static_cast<unsigned>(d) >= radix) return std::nullopt;
    // Clamping at every digit keeps the product far below 64 bits, so a long run of digits cannot
    // wrap round to a small value.
    value = std::min(value * radix + static_cast<unsigned>(d), kTooBig);
  }
  return value;
}

bool ends_in_a_number(std::string_view s) {
  if (!s.empty() && s.back() == '.') {
    if (s.size() == 1) return false;
    s.remove_suffix(1);
  }
  const auto dot = s.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? s : s.substr(dot + 1);
  // All-digit labels count even when they are no valid number: "a.09" is sent to parse_ipv4 and
  // refused there instead of passing as a domain.
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

// The instance is opened once, on first use, and kept for the life of the process. Initialisation
// of the local static is thread-safe, and a failure is remembered as null.
const UIDNA* uts46() {
  static const UIDNA* idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UIDNA* made = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                        &status);
    return U_SUCCESS(status) ? made : nullptr;
  }();
  return idna;
}

// The error bits that CheckHyphens=false and VerifyDnsLength=false ignore.
constexpr std::uint32_t kIgnoredIdnaErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                             UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                             UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

std::optional<std::string> icu_to_ascii(std::string_view domain) {
  std::string mapped;
  // domain may now view mapped, so mapped has to outlive the conversion below.
  if (map_to_unicode_15_1(domain, mapped)) domain = mapped;
  const UIDNA* idna = uts46();
  // The size bound keeps the buffer length below, size * 4 + 64, within int32_t.
  if (idna == nullptr || domain.size() > INT32_MAX / 8) return std::nullopt;
  std::string out(domain.size() * 4 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Reset on each attempt, because ICU calls do nothing when handed a failing status.
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                             static_cast<int32_t>(out.size()), &info, &status);
    // ICU reports the full length needed on overflow, so the second attempt gets a buffer of that
    // size plus a terminator.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    // Faults in the domain itself are reported in info.errors, not in status, so both need a test.
    if ((info.errors & ~kIgnoredIdnaErrors) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  const bool ascii =
      std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::optional<std::string> result;
  if (ascii) {
    // For ASCII input UTS-46 mapping is lower-casing; every other ASCII
    // code point is valid without the STD3 rules.
    std::string lower(domain);
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    result = std::move(lower);
  } else {
    result = icu_to_ascii(domain);
  }
  // Mapping can delete every character, as with a lone soft hyphen, and the empty-label error bit
  // is ignored above, so emptiness is tested here.
  if (!result || result->empty()) return std::nullopt;
  return result;
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  // One trailing dot is dropped. A second one leaves an empty last part, which parse_ipv4_number
  // refuses.
  if (!input.empty() && input.back() == '.' && input.size() > 1) input.remove_suffix(1);
  std::uint64_t numbers[4];
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const auto dot = input.find('.', start);
    const std::string_view part =
        input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (count == 4) return std::nullopt;
    const auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers[count++] = *n;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last part fills all bytes the earlier parts leave over. For "1.2.3" count is 3 and the
  // limit 2^16, and the result is 1.2.0.3. The loop has stored at least one number, so count - 1
  // is valid.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return std::nullopt;
  std::uint64_t ipv4 = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = input.size();
  auto at = [&](std::size_t i) { return i < n ? input[i] : '\0'; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // compress is the index after the gap's first piece, which stays zero. Pieces from this index
    // on are moved to the end later.
    compress = ++piece;
  }
  while (p < n) {
    if (piece == 8) return std::nullopt;
    // The colon after a piece was already consumed with that piece, so one found here is the
    // second of "::". Only one such gap is allowed.
    if (input[p] == ':') {
      if (compress >= 0) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && p < n && hex_digit(input[p]) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_digit(input[p]));
      ++p;
      ++length;
    }
    if (p < n && input[p] == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hex were the start of an IPv4 tail, so they are read again as
      // decimal.
      p -= static_cast<std::size_t>(length);
      // The IPv4 tail fills two pieces, so it can start at index 6 at the latest.
      if (piece > 6) return std::nullopt;
      int seen = 0;
      while (p < n) {
        int v4 = -1;
        if (seen > 0) {
          if (input[p] == '.' && seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (p >= n || !is_digit(input[p])) return std::nullopt;
        while (p < n && is_digit(input[p])) {
          const int d = input[p] - '0';
          if (v4 < 0) {
            v4 = d;
          } else if (v4 == 0) {
            return std::nullopt;
          } else {
            v4 = v4 * 10 + d;
          }
          if (v4 > 255) return std::nullopt;
          ++p;
        }
        // Two decimal numbers share one piece: 1 and then 2 give 0x0102.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + v4);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return std::nullopt;
      break;
    }
    if (p < n && input[p] == ':') {
      ++p;
      // A single colon cannot end the address: "1:" fails, while "1::" goes on to the gap branch.
      if (p >= n) return std::nullopt;
    } else if (p < n) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress >= 0) {
    // Moves the pieces after the gap to the end, last one first. For "1::8", compress is 2 and
    // piece 3, so one swap exchanges indexes 2 and 7 and leaves zeros between.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

void serialize_ipv4(std::uint32_t address, std::string& out) {
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((address >> (8 * i)) & 0xFF);
    if (i != 0) out += '.';
  }
}

void serialize_ipv6(const std::array<std::uint16_t, 8>& address, std::string& out) {
  int compress = -1;
  // Starting at 1 leaves a lone zero piece uncompressed, and the strict comparison below keeps the
  // first of equally long runs.
  int best = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      // The piece before the run has already written one colon, so a run at index 0 needs both and
      // a later run just the second.
      out += i == 0 ? "::" : ":";
      i += best - 1;
      continue;
    }
    const unsigned v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned d = (v >> shift) & 0xF;
      // Skips leading zeros but keeps the last digit: 0x00a0 gives "a0" and 0 gives "0".
      if (d != 0 || started || shift == 0) {
        out += kHex[d];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
}

HostResult parse_host(std::string_view input, bool special, std::string& out) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return {UrlError::InvalidIpv6Address};
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return {UrlError::InvalidIpv6Address};
    out += '[';
    serialize_ipv6(*address, out);
    out += ']';
    return {std::nullopt, HostKind::Ipv6};
  }
  if (!special) {
    for (char c : input) {
      if (is_forbidden_host_byte(static_cast<unsigned char>(c))) {
        return {UrlError::InvalidDomainCharacter};
      }
    }
    if (input.empty()) return {std::nullopt, HostKind::Empty};
    percent_encode_append(out, input, EncodeSet::C0Control);
    return {std::nullopt, HostKind::Opaque};
  }
  if (input.empty()) return {UrlError::EmptyHost};
  if (std::all_of(input.begin(), input.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '%'; })) {
    // The common case: lower-case straight into the serialisation.
    const std::size_t start = out.size();
    for (char c : input) {
      if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) {
        out.resize(start);
        return {UrlError::InvalidDomainCharacter};
      }
      out.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c);
    }
    const std::string_view domain = std::string_view(out).substr(start);
    if (!ends_in_a_number(domain)) return {std::nullopt, HostKind::Domain};
    const auto v4 = parse_ipv4(domain);
    out.resize(start);
    if (!v4) return {UrlError::InvalidIpv4Address};
    serialize_ipv4(*v4, out);
    return {std::nullopt, HostKind::Ipv4};
  }
  std::optional<std::string> ascii;
  if (input.find('%') == std::string_view::npos) {
    ascii = domain_to_ascii(input);
  } else {
    ascii = domain_to_ascii(percent_decode(input));
  }
  if (!ascii) return {UrlError::IdnaError};
  // Checked after conversion because mapping can produce forbidden bytes: a full-width percent
  // sign becomes '%'. out has not been touched yet, so returning needs no rollback.
  for (char c : *ascii) {
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) {
      return {UrlError::InvalidDomainCharacter};
    }
  }
  if (ends_in_a_number(*ascii)) {
    const auto v4 = parse_ipv4(*ascii);
    if (!v4) return {UrlError::InvalidIpv4Address};
    serialize_ipv4(*v4, out);
    return {std::nullopt, HostKind::Ipv4};
  }
  out += *ascii;
  return {std::nullopt, HostKind::Domain};
}

}  // namespace moor::url

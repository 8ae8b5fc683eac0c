/*
 * Reads JSON from a byte buffer by moving one index forward, with no token list or tree in
 * between. Methods look at the next byte, consume what they accept and return false on failure;
 * the first error is kept and later ones are dropped. Containers are walked by the caller:
 * next_element or next_key (then object_colon) announces an item, the caller reads it, and end_seq
 * or end_map consumes the closing bracket. Strings with escapes are joined in a shared scratch
 * buffer, so a view from parse_str lasts only until the next string is parsed.
 */
#include "moor-core/json/reader.h"

#include <cstring>

#include <fmt/format.h>

namespace moor::json {
namespace {

// Bytes that end a run of plain string content: the quote, the backslash and
// the control bytes.
constexpr auto kStopTable = [] {
  // Bytes from 0x80 up stay false: UTF-8 text passes through the scan and is checked as a whole
  // later.
  std::array<bool, 256> t{};
  for (int i = 0; i < 0x20; ++i) t[static_cast<std::size_t>(i)] = true;
  t['"'] = true;
  t['\\'] = true;
  return t;
}();

// Gives 0 to 15, or -1 for a byte that is not a hex digit; 'B' gives 'B' - 'A' + 10 = 11.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The lead byte holds the top bits and each following byte six more: U+00E9 gives 0xC0 | 3 = 0xC3,
// then 0x80 | 0x29 = 0xA9. Surrogates are not tested here; parse_unicode_escape keeps them out.
void push_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The wording depends on how many names there are: one stands alone, two are joined by "or", and
// three read "expected one of `a`, `b`, `c`".
std::string unknown_variant_text(std::string_view found, std::span<const std::string_view> names) {
  std::string text = fmt::format("unknown variant `{}`, ", found);
  if (names.empty()) return text + "there are no variants";
  text += "expected ";
  if (names.size() == 1) return text + fmt::format("`{}`", names[0]);
  if (names.size() == 2) return text + fmt::format("`{}` or `{}`", names[0], names[1]);
  text += "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ", ";
    text += fmt::format("`{}`", names[i]);
  }
  return text;
}

}  // namespace

// ---- errors and positions ----

bool Reader::fail_custom(std::string message) {
  if (!m_failed) {
    m_failed = true;
    m_error = JsonError{std::move(message), 0, 0};
  }
  return false;
}

static void locate(const char* data, std::size_t len, std::size_t i, JsonError& error) {
  // fail_peek passes one past the index, which at the end of the input would exceed the buffer.
  if (i > len) i = len;
  // Only the first i bytes are searched, so a newline at i itself does not yet start a new line.
  const void* nl = i == 0 ? nullptr : ::memrchr(data, '\n', i);
  const std::size_t start = nl == nullptr ? 0 : static_cast<std::size_t>(static_cast<const char*>(nl) - data) + 1;
  std::size_t lines = 1;
  for (const char* p = data; p < data + start;) {
    const void* next = std::memchr(p, '\n', static_cast<std::size_t>(data + start - p));
    if (next == nullptr) break;
    ++lines;
    p = static_cast<const char*>(next) + 1;
  }
  error.line = lines;
  error.column = i - start;
}

// For errors on bytes already consumed: the column counts everything before the index.
bool Reader::fail_at(std::string_view message) {
  if (!m_failed) {
    m_failed = true;
    m_error = JsonError{std::string(message), 0, 0};
    locate(m_data, m_len, m_index, m_error);
  }
  return false;
}

// For errors on a byte that was looked at but not consumed: the extra 1 counts it. In "[1 2]" the
// reader stands at index 3, on the 2, and the error says column 4.
bool Reader::fail_peek(std::string_view message) {
  if (!m_failed) {
    m_failed = true;
    m_error = JsonError{std::string(message), 0, 0};
    locate(m_data, m_len, m_index + 1, m_error);
  }
  return false;
}

// Gives a fail_custom error the current position. An error that already has a line is left alone,
// so calling this at several levels is harmless.
void Reader::fix_position() {
  if (m_failed && m_error.line == 0) locate(m_data, m_len, m_index, m_error);
}

std::string invalid_type_text(std::string_view found, std::string_view expected_prefix, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}{}", found, expected_prefix, expected);
}

std::string invalid_value_text(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}

// ---- syntax ----

int Reader::parse_whitespace() {
  // Returns the next byte unconsumed, or -1 at the end. The cast matters: where char is signed, a
  // byte such as 0xFF would otherwise come back as -1 and look like the end of the input.
  while (m_index < m_len) {
    const char c = m_data[m_index];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
    ++m_index;
  }
  return -1;
}

bool Reader::end() {
  // Only whitespace may follow the document's value.
  if (parse_whitespace() >= 0) return fail_peek(msg::kTrailingCharacters);
  return !m_failed;
}

// The caller has consumed the first letter and passes the rest, such as "ull" for null. A wrong
// byte is consumed before the failure, so the column includes it.
bool Reader::parse_ident(std::string_view rest) {
  for (const char expected : rest) {
    if (m_index >= m_len) return fail_at(msg::kEofValue);
    if (m_data[m_index++] != expected) return fail_at(msg::kExpectedIdent);
  }
  return true;
}

bool Reader::enter() {
  // The level that brings the budget to 0 is refused: with 3 remaining, two more levels open and
  // the third fails.
  if (--m_remaining_depth == 0) return fail_peek(msg::kRecursionLimit);
  return true;
}

// Consumes the bracket that next_element leaves in place. A comma here means the caller stopped
// before the end of the array: PairCodec reads two elements, so ["a","b","c"] fails with trailing
// characters and ["a","b",] with a trailing comma.
bool Reader::end_seq() {
  const int p = parse_whitespace();
  if (p == ']') {
    eat();
    return true;
  }
  if (p == ',') {
    eat();
    if (parse_whitespace() == ']') return fail_peek(msg::kTrailingComma);
    return fail_peek(msg::kTrailingCharacters);
  }
  if (p < 0) return fail_peek(msg::kEofList);
  return fail_peek(msg::kTrailingCharacters);
}

bool Reader::end_map() {
  const int p = parse_whitespace();
  if (p == '}') {
    eat();
    return true;
  }
  if (p == ',') return fail_peek(msg::kTrailingComma);
  if (p < 0) return fail_peek(msg::kEofObject);
  return fail_peek(msg::kTrailingCharacters);
}

// Returning true with has = false means the array is over, with its bracket still unread. When has
// is true, the caller must read exactly one whole value before calling again, since the next call
// expects a comma or the bracket.
bool Reader::next_element(Walk& walk, bool& has) {
  has = false;
  const int p = parse_whitespace();
  if (p < 0) return fail_peek(msg::kEofList);
  if (p == ']') return true;
  // No comma is due before the first element. For "[,1]" this still reports an element, and the
  // value's reader then refuses the comma.
  if (walk.first) {
    walk.first = false;
    has = true;
    return true;
  }
  if (p != ',') return fail_peek(msg::kExpectedListCommaOrEnd);
  eat();
  const int q = parse_whitespace();
  if (q == ']') return fail_peek(msg::kTrailingComma);
  if (q < 0) return fail_peek(msg::kEofValue);
  has = true;
  return true;
}

// Works like next_element, but also reads the key, leaving the colon to object_colon. key may
// point into m_scratch, so a caller that needs it after reading the value must copy it first, as
// MapCodec does.
bool Reader::next_key(Walk& walk, bool& has, std::string_view& key) {
  has = false;
  const int p = parse_whitespace();
  if (p < 0) return fail_peek(msg::kEofObject);
  if (p == '}') return true;
  if (walk.first) {
    walk.first = false;
    if (p != '"') return fail_peek(msg::kKeyMustBeString);
  } else if (p == ',') {
    eat();
    const int q = parse_whitespace();
    if (q == '}') return fail_peek(msg::kTrailingComma);
    if (q < 0) return fail_peek(msg::kEofValue);
    if (q != '"') return fail_peek(msg::kKeyMustBeString);
  } else {
    return fail_peek(msg::kExpectedObjectCommaOrEnd);
  }
  eat();
  if (!parse_str(key)) return false;
  has = true;
  return true;
}

bool Reader::object_colon() {
  const int p = parse_whitespace();
  if (p == ':') {
    eat();
    return true;
  }
  if (p < 0) return fail_peek(msg::kEofObject);
  return fail_peek(msg::kExpectedColon);
}

// ---- strings ----

void Reader::skip_to_escape() {
  // Leaves m_index on the first quote, backslash or control byte, or at m_len when there is none.
  const auto* p = reinterpret_cast<const unsigned char*>(m_data);
  std::size_t i = m_index;
  const std::size_t n = m_len;
  // Eight bytes at a time while none of them can end the run.
  while (i + 8 <= n) {
    std::uint64_t w;
    // memcpy because p + i need not be aligned for a 64-bit load.
    std::memcpy(&w, p + i, 8);
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    // The XOR turns each matching byte into 0. Subtracting 1 from a 0 byte sets its high bit,
    // while the & ~ part drops bytes whose high bit was set before. A borrow can mark a neighbour
    // wrongly, but only beside a real match, so no group is stopped without cause.
    const std::uint64_t quote = w ^ (kOnes * '"');
    const std::uint64_t slash = w ^ (kOnes * '\\');
    const std::uint64_t has_zero_quote = (quote - kOnes) & ~quote;
    const std::uint64_t has_zero_slash = (slash - kOnes) & ~slash;
    // The same test for control bytes: 0x1F - 0x20 wraps to 0xFF and sets the high bit, while
    // bytes from 0x80 up are masked out by ~w.
    const std::uint64_t below_space = (w - kOnes * 0x20) & ~w;
    // Only the group is known to hold a stop byte; the loop below finds which one, so the
    // machine's byte order does not matter.
    if (((has_zero_quote | has_zero_slash | below_space) & kHigh) != 0) break;
    i += 8;
  }
  while (i < n && !kStopTable[p[i]]) ++i;
  m_index = i;
}

bool Reader::decode_hex_escape(std::uint16_t& out) {
  // Digit by digit, so that an error stands where the reader stopped: just
  // after the first byte that is not a hex digit, or at the end of the input.
  int v = 0;
  for (int k = 0; k < 4; ++k) {
    if (m_index >= m_len) return fail_at(msg::kEofString);
    const int h = hex_value(m_data[m_index++]);
    if (h < 0) return fail_at(msg::kInvalidEscape);
    v = (v << 4) | h;
  }
  out = static_cast<std::uint16_t>(v);
  return true;
}

// Starts just after the "u" and appends one code point to m_scratch. Code points above U+FFFF come
// as two escapes, a high surrogate and directly after it a low one; either half alone is an error.
bool Reader::parse_unicode_escape() {
  std::uint16_t n = 0;
  if (!decode_hex_escape(n)) return false;
  if (n >= 0xDC00 && n <= 0xDFFF) return fail_at(msg::kLoneLeadingSurrogate);
  if (n < 0xD800 || n > 0xDBFF) {
    push_utf8(m_scratch, n);
    return true;
  }
  for (const char expected : {'\\', 'u'}) {
    if (m_index >= m_len) return fail_at(msg::kEofString);
    if (m_data[m_index++] != expected) return fail_at(msg::kUnexpectedEndOfHexEscape);
  }
  std::uint16_t n2 = 0;
  if (!decode_hex_escape(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_at(msg::kLoneLeadingSurrogate);
  // Each half gives ten bits: D83D and DE00 give (0x3D << 10 | 0x200) + 0x10000 = 0x1F600.
  const std::uint32_t cp = ((static_cast<std::uint32_t>(n - 0xD800) << 10) | (n2 - 0xDC00u)) + 0x10000;
  push_utf8(m_scratch, cp);
  return true;
}

bool Reader::parse_escape() {
  if (m_index >= m_len) return fail_at(msg::kEofString);
  const char ch = m_data[m_index++];
  switch (ch) {
    case '"': m_scratch.push_back('"'); return true;
    case '\\': m_scratch.push_back('\\'); return true;
    case '/': m_scratch.push_back('/'); return true;
    case 'b': m_scratch.push_back('\b'); return true;
    case 'f': m_scratch.push_back('\f'); return true;
    case 'n': m_scratch.push_back('\n'); return true;
    case 'r': m_scratch.push_back('\r'); return true;
    case 't': m_scratch.push_back('\t'); return true;
    case 'u': return parse_unicode_escape();
    default: return fail_at(msg::kInvalidEscape);
  }
}

// Starts just after the opening quote. Without escapes, out points straight into the input and
// nothing is copied. With escapes, start marks the first byte not yet copied: for a\nb, "a" is
// appended at the backslash, then the newline, and "b" at the closing quote.
bool Reader::parse_str(std::string_view& out) {
  m_scratch.clear();
  std::size_t start = m_index;
  bool copied = false;
  for (;;) {
    skip_to_escape();
    if (m_index == m_len) return fail_at(msg::kEofString);
    const char c = m_data[m_index];
    if (c == '"') {
      if (copied) {
        m_scratch.append(m_data + start, m_index - start);
        out = m_scratch;
      } else {
        out = std::string_view(m_data + start, m_index - start);
      }
      // The quote is consumed before the UTF-8 check, so that error stands just after the string.
      ++m_index;
      if (!is_valid_utf8(out)) return fail_at(msg::kInvalidUnicode);
      return true;
    }
    if (c == '\\') {
      m_scratch.append(m_data + start, m_index - start);
      copied = true;
      ++m_index;
      if (!parse_escape()) return false;
      start = m_index;
      continue;
    }
    // Consumed first, so that the column includes the control byte.
    ++m_index;
    return fail_at(msg::kControlCharacter);
  }
}

bool Reader::ignore_escape() {
  if (m_index >= m_len) return fail_at(msg::kEofString);
  const char ch = m_data[m_index++];
  switch (ch) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't': return true;
    case 'u': {
      std::uint16_t ignored = 0;
      return decode_hex_escape(ignored);
    }
    default: return fail_at(msg::kInvalidEscape);
  }
}

// Skips a string after its opening quote without touching m_scratch. Escapes and control bytes are
// checked, UTF-8 is not.
bool Reader::ignore_str() {
  for (;;) {
    skip_to_escape();
    if (m_index == m_len) return fail_at(msg::kEofString);
    const char c = m_data[m_index];
    if (c == '"') {
      ++m_index;
      return true;
    }
    if (c == '\\') {
      ++m_index;
      if (!ignore_escape()) return false;
      continue;
    }
    // Unlike in parse_str, the control byte is not consumed, so the column counts only the bytes
    // before it.
    return fail_at(msg::kControlCharacter);
  }
}

// ---- value kinds ----

bool Reader::peek_invalid_type(std::string_view expected_prefix, std::string_view expected) {
  // Returns false on every path. Scalars are parsed in full, so the message can show them and a
  // malformed one such as "nul" is reported as a syntax error instead. The index must already be
  // past whitespace, because peek does not skip it.
  std::string found;
  const int p = peek();
  switch (p) {
    case 'n':
      eat();
      if (!parse_ident("ull")) return false;
      found = "null";
      break;
    case 't':
      eat();
      if (!parse_ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      eat();
      if (!parse_ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      eat();
      std::string_view s;
      if (!parse_str(s)) return false;
      found = describe_string(s);
      break;
    }
    // Brackets are not consumed, so the error stands before the container, while for scalars it
    // stands after the value.
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: {
      Number n;
      if (!parse_number_at(p, n)) return false;
      found = n.kind == Number::U64   ? describe_unsigned(n.u)
              : n.kind == Number::I64 ? describe_signed(n.i)
                                      : describe_float(n.f);
    }
  }
  fail_custom(invalid_type_text(found, expected_prefix, expected));
  fix_position();
  return false;
}

bool Reader::read_string(std::string& out, std::string_view expected) {
  return read_str(expected, [&](std::string_view s) {
    // Copies the text, since s may point into m_scratch, which the next string reuses.
    out.assign(s);
    return true;
  });
}

bool Reader::read_bool(bool& out) {
  const int p = parse_whitespace();
  if (p < 0) return fail_peek(msg::kEofValue);
  bool ok;
  if (p == 't') {
    eat();
    ok = parse_ident("rue");
    out = true;
  } else if (p == 'f') {
    eat();
    ok = parse_ident("alse");
    out = false;
  } else {
    ok = peek_invalid_type({}, "a boolean");
  }
  // Places an error that has no position yet; syntax errors from parse_ident keep their own.
  if (!ok) fix_position();
  return ok;
}

// p is the byte already peeked. A minus is consumed here and passed on as false; a first digit is
// left for parse_number.
bool Reader::parse_number_at(int p, Number& out) {
  if (p == '-') {
    eat();
    return parse_number(false, out);
  }
  if (p >= '0' && p <= '9') return parse_number(true, out);
  return fail_peek(msg::kExpectedValue);
}

// Parses any number first and lets visit accept or refuse it, so a refusal from visit is placed
// just after the whole number.
template <class F>
bool Reader::read_integer(std::string_view expected, F&& visit) {
  const int p = parse_whitespace();
  if (p < 0) return fail_peek(msg::kEofValue);
  bool ok;
  if (p == '-' || (p >= '0' && p <= '9')) {
    Number n;
    if (!parse_number_at(p, n)) return false;
    ok = visit(n);
  } else {
    ok = peek_invalid_type({}, expected);
  }
  if (!ok) fix_position();
  return ok;
}

// An integer outside the range is an invalid value, a fraction an invalid type: with max 65535,
// 70000 gives the first and 1.5 the second. out is written only on success.
bool Reader::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected) {
  return read_integer(expected, [&](const Number& n) {
    if (n.kind == Number::U64 && n.u <= max) {
      out = n.u;
      return true;
    }
    if (n.kind == Number::U64) return fail_custom(invalid_value_text(describe_unsigned(n.u), expected));
    if (n.kind == Number::I64) return fail_custom(invalid_value_text(describe_signed(n.i), expected));
    return fail_custom(invalid_type_text(describe_float(n.f), {}, expected));
  });
}

bool Reader::read_signed(std::int64_t& out, std::string_view expected) {
  return read_integer(expected, [&](const Number& n) {
    if (n.kind == Number::I64) {
      out = n.i;
      return true;
    }
    // Above INT64_MAX the cast would not keep the value, so such numbers fall through to the
    // error.
    if (n.kind == Number::U64 && n.u <= static_cast<std::uint64_t>(INT64_MAX)) {
      out = static_cast<std::int64_t>(n.u);
      return true;
    }
    if (n.kind == Number::U64) return fail_custom(invalid_value_text(describe_unsigned(n.u), expected));
    return fail_custom(invalid_type_text(describe_float(n.f), {}, expected));
  });
}

// Consumes only a null. Otherwise present is true and the value is still unread; at the end of the
// input it is also true, and the value's own reader reports the error.
bool Reader::read_option(bool& present) {
  present = true;
  if (parse_whitespace() == 'n') {
    eat();
    if (!parse_ident("ull")) return false;
    present = false;
  }
  return true;
}

bool Reader::read_unit() {
  const int p = parse_whitespace();
  if (p < 0) return fail_peek(msg::kEofValue);
  bool ok;
  if (p == 'n') {
    eat();
    ok = parse_ident("ull");
  } else {
    ok = peek_invalid_type({}, "unit");
  }
  if (!ok) fix_position();
  return ok;
}

// Accepts a variant as a string, "a", or as an object with that single key and null, {"a":null}.
// index is set only when a name matches.
bool Reader::read_enum(std::span<const std::string_view> names, std::size_t& index) {
  auto identify = [&](std::string_view s) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == s) {
        index = i;
        return true;
      }
    }
    return fail_custom(unknown_variant_text(s, names));
  };
  const int p = parse_whitespace();
  if (p == '"') return read_str("variant identifier", identify);
  if (p == '{') {
    if (!enter()) return false;
    eat();
    const bool ok = read_str("variant identifier", identify) && object_colon() && read_unit();
    // Runs before ok is tested, so the nesting level is given back on failure too.
    leave();
    if (!ok) return false;
    const int q = parse_whitespace();
    if (q == '}') {
      eat();
      return true;
    }
    if (q < 0) return fail_at(msg::kEofObject);
    return fail_at(msg::kExpectedValue);
  }
  if (p < 0) return fail_peek(msg::kEofValue);
  return fail_peek(msg::kExpectedValue);
}

// ---- skipping ----

bool Reader::skip_value() {
  // Iterative, with the open brackets on a heap stack: undeclared values may
  // nest deeper than the nesting budget.
  m_skip_stack.clear();
  // The bracket of the innermost open container, while m_skip_stack holds those further out. In
  // [1,{"a":2}] the "[" moves to the stack when "{" opens and returns as frame when "}" closes.
  int enclosing = 0;  // 0: none
  for (;;) {
    const int p = parse_whitespace();
    if (p < 0) return fail_peek(msg::kEofValue);
    int frame = 0;
    switch (p) {
      case 'n':
        eat();
        if (!parse_ident("ull")) return false;
        break;
      case 't':
        eat();
        if (!parse_ident("rue")) return false;
        break;
      case 'f':
        eat();
        if (!parse_ident("alse")) return false;
        break;
      case '-':
        eat();
        if (!ignore_integer()) return false;
        break;
      case '"':
        eat();
        if (!ignore_str()) return false;
        break;
      case '[':
      case '{':
        // The outermost container has nothing around it and pushes nothing, so an empty stack at a
        // closing bracket means the whole value is done.
        if (enclosing != 0) m_skip_stack.push_back(static_cast<char>(enclosing));
        enclosing = 0;
        eat();
        frame = p;
        break;
      default:
        if (p >= '0' && p <= '9') {
          if (!ignore_integer()) return false;
          break;
        }
        return fail_peek(msg::kExpectedValue);
    }
    bool accept_comma;
    // frame 0 means a scalar was just read. With nothing open it was the whole value; otherwise a
    // comma or the closing bracket must follow. A container just opened may close at once but
    // takes no comma.
    if (frame == 0) {
      if (enclosing == 0) return true;
      accept_comma = true;
      frame = enclosing;
      enclosing = 0;
    } else {
      accept_comma = false;
    }
    // Repeats for each closing bracket, so a run such as ]]} unwinds here before another value is
    // sought.
    for (;;) {
      const int q = parse_whitespace();
      if (q == ',' && accept_comma) {
        eat();
        break;
      }
      if (q < 0) return fail_peek(frame == '[' ? msg::kEofList : msg::kEofObject);
      const bool closes = (q == ']' && frame == '[') || (q == '}' && frame == '{');
      if (!closes) {
        if (accept_comma) {
          return fail_peek(frame == '[' ? msg::kExpectedListCommaOrEnd : msg::kExpectedObjectCommaOrEnd);
        }
        break;
      }
      eat();
      if (m_skip_stack.empty()) return true;
      frame = m_skip_stack.back();
      m_skip_stack.pop_back();
      accept_comma = true;
    }
    // Reached after "{" or a comma inside an object, where a key must come next. A trailing comma,
    // as in {"a":1,}, therefore fails here because "}" is not a string.
    if (frame == '{') {
      const int k = parse_whitespace();
      if (k < 0) return fail_peek(msg::kEofObject);
      if (k != '"') return fail_peek(msg::kKeyMustBeString);
      eat();
      if (!ignore_str()) return false;
      const int c = parse_whitespace();
      if (c < 0) return fail_peek(msg::kEofObject);
      if (c != ':') return fail_peek(msg::kExpectedColon);
      eat();
    }
    enclosing = frame;
  }
}

}  // namespace moor::json

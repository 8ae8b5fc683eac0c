#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "moor-core/json/json_error.h"

namespace moor::json {

class Value;

// The reader's messages. Their wording is part of the interface.
namespace msg {
inline constexpr std::string_view kEofValue = "EOF while parsing a value";
inline constexpr std::string_view kEofList = "EOF while parsing a list";
inline constexpr std::string_view kEofObject = "EOF while parsing an object";
inline constexpr std::string_view kEofString = "EOF while parsing a string";
inline constexpr std::string_view kExpectedValue = "expected value";
inline constexpr std::string_view kExpectedIdent = "expected ident";
inline constexpr std::string_view kExpectedColon = "expected `:`";
inline constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
inline constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
inline constexpr std::string_view kKeyMustBeString = "key must be a string";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";
inline constexpr std::string_view kInvalidEscape = "invalid escape";
inline constexpr std::string_view kInvalidNumber = "invalid number";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
inline constexpr std::string_view kInvalidUnicode = "invalid unicode code point";
inline constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view kLoneLeadingSurrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
}  // namespace msg

// A strict, position-exact JSON reader over the bytes of one document.
//
// Every reading call returns true on success. On failure it returns false and
// the reader holds the error (error()); the first error wins and every later
// call fails at once, so a caller only ever propagates `false`. Nothing is
// thrown.
//
// Errors get their position the way the record rules demand: syntax errors
// where the reader stopped, and "custom" errors (missing field, invalid value,
// unknown variant, ...) when the enclosing value ends. Code that adds a value
// kind reports its own refusals with fail_custom() from inside one of the
// read_* calls below; the call gives the error its position.
//
// Thread: a Reader is used by one thread; it keeps no state beyond the call
// chain it serves. The input must outlive the reader.
class Reader {
 public:
  explicit Reader(std::string_view input) : m_data(input.data()), m_len(input.size()) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  [[nodiscard]] bool failed() const { return m_failed; }
  [[nodiscard]] const JsonError& error() const { return m_error; }
  [[nodiscard]] std::string_view input() const { return {m_data, m_len}; }
  [[nodiscard]] std::size_t index() const { return m_index; }

  // Refusals; each returns false. fail_custom records an error without a
  // position: the read_* call that is running gives it the position where its
  // value ends (an error that escapes the document keeps no position).
  bool fail_custom(std::string message);
  bool fail_at(std::string_view message);    // at the bytes consumed so far
  bool fail_peek(std::string_view message);  // counting the byte looked at
  void fix_position();

  // After the document: only space, tab, line feed and carriage return may
  // follow ("trailing characters").
  bool end();

  // Value kinds. `expected` is the expected-type text of "invalid type" errors.
  bool read_string(std::string& out, std::string_view expected = "a string");
  // Reads a JSON string and hands it to visit (bool(std::string_view)); the
  // view lives until the next read. A refusal by visit (fail_custom) is placed
  // just after the string.
  template <class F>
  bool read_str(std::string_view expected, F&& visit);
  bool read_bool(bool& out);
  // An unsigned integer of at most `max`; a wider or negative one fails with
  // "invalid value", a fraction or exponent with "invalid type".
  bool read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected);
  bool read_signed(std::int64_t& out, std::string_view expected);
  // The head of an optional value: consumes `null` (present = false) or
  // nothing (present = true: read the inner value next).
  bool read_option(bool& present);
  // `null` only (the value of a data-less enumeration variant).
  bool read_unit();
  // A data-less enumeration: a string naming a variant, or an object with one
  // member whose key names a variant and whose value is null.
  bool read_enum(std::span<const std::string_view> names, std::size_t& index);
  // Scans any well-formed value without storing it and without using the
  // nesting budget (undeclared keys).
  bool skip_value();
  // Any JSON value as a free value (the nesting budget applies).
  bool read_value(Value& out);

  // Containers. visit is bool(); it walks the elements with next_element or
  // the members with next_key + object_colon + a value read.
  struct Walk {
    bool first = true;
  };
  template <class F>
  bool read_seq(std::string_view expected, F&& visit);
  template <class F>
  bool read_map(std::string_view expected_prefix, std::string_view expected, F&& visit);
  // A record: the object form (visit_map) or the array form (visit_seq);
  // anything else is an invalid type "struct <name>".
  template <class FM, class FS>
  bool read_struct(std::string_view name, FM&& visit_map, FS&& visit_seq);

  bool next_element(Walk& walk, bool& has);
  // The next member's key, escapes decoded; valid until the next read.
  bool next_key(Walk& walk, bool& has, std::string_view& key);
  bool object_colon();

  // Description of a found value in "invalid type" errors for a given
  // expected text, consuming the value (used by read_* on a wrong type).
  bool peek_invalid_type(std::string_view expected_prefix, std::string_view expected);

 private:
  friend class ValueReader;
  struct Number {
    enum Kind : std::uint8_t { U64, I64, F64 } kind = U64;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
  };

  int parse_whitespace();  // the next non-space byte, or -1 at the end
  void eat() { ++m_index; }
  int peek() const { return m_index < m_len ? static_cast<unsigned char>(m_data[m_index]) : -1; }
  bool parse_ident(std::string_view rest);
  bool enter();
  void leave() { ++m_remaining_depth; }
  bool end_seq();
  bool end_map();

  // Strings: after the opening quote. The result is a view into the input or
  // into m_scratch.
  bool parse_str(std::string_view& out);
  bool parse_escape();
  bool parse_unicode_escape();
  bool decode_hex_escape(std::uint16_t& out);
  bool ignore_str();
  bool ignore_escape();
  void skip_to_escape();

  // Numbers: after an optional '-'.
  bool parse_number(bool positive, Number& out);
  bool ignore_integer();
  bool ignore_decimal();
  bool ignore_exponent();

  bool read_value_at(Value& out);
  // A number starting at byte p ('-' or a digit); anything else fails with
  // "expected value".
  bool parse_number_at(int p, Number& out);
  // The integer kinds: visit(const Number&) accepts or refuses the number.
  template <class F>
  bool read_integer(std::string_view expected, F&& visit);
  // After the opening bracket was seen: enters it, visits, ends it.
  template <class F>
  bool read_brackets(bool is_array, F&& visit);

  const char* m_data;
  std::size_t m_len;
  std::size_t m_index = 0;
  int m_remaining_depth = 128;
  bool m_failed = false;
  JsonError m_error;
  std::string m_scratch;
  std::vector<char> m_skip_stack;
};

// Describes a found value for "invalid type"/"invalid value" errors.
[[nodiscard]] std::string describe_unsigned(std::uint64_t v);
[[nodiscard]] std::string describe_signed(std::int64_t v);
[[nodiscard]] std::string describe_float(double v);
[[nodiscard]] std::string describe_string(std::string_view utf8);
// A text in double quotes with its special characters escaped, as found
// values and parser reasons show texts (quote, backslash, \t \r \n \0, and
// characters that do not print as \u{hex}).
[[nodiscard]] std::string debug_quoted(std::string_view utf8);
// The shortest decimal form of a double that reads back to the same value,
// as the writer prints it: "1.0", "0.5", "1e21", "-0.0".
[[nodiscard]] std::string format_double(double v);
// Whether bytes are well-formed UTF-8.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// "invalid type: <found>, expected <prefix><expected>" and friends.
[[nodiscard]] std::string invalid_type_text(std::string_view found, std::string_view expected_prefix,
                                            std::string_view expected);
[[nodiscard]] std::string invalid_value_text(std::string_view found, std::string_view expected);

// ---- templates ----

template <class F>
bool Reader::read_str(std::string_view expected, F&& visit) {
  const int peek = parse_whitespace();
  bool ok;
  if (peek < 0) return fail_peek(msg::kEofValue);
  if (peek == '"') {
    eat();
    std::string_view s;
    if (!parse_str(s)) return false;
    ok = visit(s);
  } else {
    ok = peek_invalid_type({}, expected);
  }
  if (!ok) fix_position();
  return ok;
}

template <class F>
bool Reader::read_brackets(bool is_array, F&& visit) {
  if (!enter()) return false;
  eat();
  const bool ret = visit();
  leave();
  // The end is read even after a failure: an error without a position gets
  // the position after it.
  const bool ended = is_array ? end_seq() : end_map();
  return ret && ended;
}

template <class F>
bool Reader::read_seq(std::string_view expected, F&& visit) {
  const int peek = parse_whitespace();
  if (peek < 0) return fail_peek(msg::kEofValue);
  const bool ok = peek == '[' ? read_brackets(true, visit) : peek_invalid_type({}, expected);
  if (!ok) fix_position();
  return ok;
}

template <class F>
bool Reader::read_map(std::string_view expected_prefix, std::string_view expected, F&& visit) {
  const int peek = parse_whitespace();
  if (peek < 0) return fail_peek(msg::kEofValue);
  const bool ok = peek == '{' ? read_brackets(false, visit) : peek_invalid_type(expected_prefix, expected);
  if (!ok) fix_position();
  return ok;
}

template <class FM, class FS>
bool Reader::read_struct(std::string_view name, FM&& visit_map, FS&& visit_seq) {
  const int peek = parse_whitespace();
  if (peek < 0) return fail_peek(msg::kEofValue);
  bool ok;
  if (peek == '[') {
    ok = read_brackets(true, visit_seq);
  } else if (peek == '{') {
    ok = read_brackets(false, visit_map);
  } else {
    ok = peek_invalid_type("struct ", name);
  }
  if (!ok) fix_position();
  return ok;
}

}  // namespace moor::json

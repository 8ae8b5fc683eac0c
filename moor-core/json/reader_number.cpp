/*
 * Scans JSON number text at the reader's current index in two ways: one converts it to a value,
 * the other only checks the grammar and moves past it. Both expect any '-' to be consumed already,
 * and both advance the shared index byte by byte, so the position of an error depends on whether
 * the offending byte was consumed first. Conversion accumulates an integer while scanning and goes
 * back over the raw text only when a double is needed. The skipping side is a chain in which the
 * integer part hands over to the fraction or exponent.
 */
#include <charconv>
#include <cstring>

#include "moor-core/json/reader.h"

namespace moor::json {
namespace {

// Takes an int so that the -1 peek() gives at the end of input simply counts as no digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

}  // namespace

// Reads a number after its optional '-'. Integers without fraction or
// exponent that fit 64 bits stay integers (negative ones as i64; "-0" and
// negatives beyond i64 become doubles); everything else is a double. The
// syntax errors and their positions follow the record rules exactly; the
// double's value is the correctly rounded one.
bool Reader::parse_number(bool positive, Number& out) {
  // Steps back over the consumed '-' so that the later conversion to double sees the sign.
  const std::size_t text_start = positive ? m_index : m_index - 1;
  if (m_index >= m_len) return fail_at(msg::kEofValue);
  const char first = m_data[m_index++];
  std::uint64_t significand = 0;
  bool is_float = false;
  bool all_zero = true;
  if (first == '0') {
    if (is_digit(peek())) return fail_peek(msg::kInvalidNumber);
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    all_zero = false;
    while (is_digit(peek())) {
      const auto digit = static_cast<std::uint64_t>(m_data[m_index] - '0');
      // Tests before multiplying, so the sum never wraps: 18446744073709551615 still fits, while a
      // last digit of 6 turns the number into a double. The remaining digits are still consumed,
      // but significand is no longer used.
      if (!is_float && significand > (UINT64_MAX - digit) / 10) is_float = true;
      if (!is_float) significand = significand * 10 + digit;
      eat();
    }
  } else {
    return fail_at(msg::kInvalidNumber);
  }

  if (peek() == '.') {
    eat();
    is_float = true;
    std::size_t digits = 0;
    while (is_digit(peek())) {
      if (m_data[m_index] != '0') all_zero = false;
      eat();
      ++digits;
    }
    // "1." at the end of input reports EOF, "1.x" an invalid number.
    if (digits == 0) {
      return fail_peek(m_index < m_len ? msg::kInvalidNumber : msg::kEofValue);
    }
  }

  bool exponent_underflow = false;
  if (peek() == 'e' || peek() == 'E') {
    eat();
    is_float = true;
    bool positive_exp = true;
    if (peek() == '+') {
      eat();
    } else if (peek() == '-') {
      eat();
      positive_exp = false;
    }
    if (m_index >= m_len) return fail_at(msg::kEofValue);
    const char c = m_data[m_index++];
    if (!is_digit(c)) return fail_at(msg::kInvalidNumber);
    std::int64_t exp = c - '0';
    while (is_digit(peek())) {
      eat();
      exp = exp * 10 + (m_data[m_index - 1] - '0');
      // Checking after each digit keeps exp far below the 64-bit limit, however long the exponent
      // is.
      if (exp > INT32_MAX) {
        // An exponent beyond 32 bits: infinity is refused, anything else is 0.
        if (!all_zero && positive_exp) return fail_at(msg::kNumberOutOfRange);
        while (is_digit(peek())) eat();
        // Also set for a zero significand with a huge positive exponent, so 0e99999999999 reads as
        // 0.
        exponent_underflow = true;
        break;
      }
    }
  }

  if (!is_float) {
    if (positive) {
      out.kind = Number::U64;
      // -9223372036854775808 is still an I64. Zero goes to a double because an integer cannot hold
      // the sign of "-0".
      out.u = significand;
    } else if (significand == 0 || significand > (static_cast<std::uint64_t>(INT64_MAX) + 1)) {
      out.kind = Number::F64;
      out.f = -static_cast<double>(significand);
    } else {
      out.kind = Number::I64;
      out.i = static_cast<std::int64_t>(0 - significand);
    }
    return true;
  }

  out.kind = Number::F64;
  if (exponent_underflow || all_zero) {
    out.f = positive ? 0.0 : -0.0;
    return true;
  }
  double value = 0;
  const char* begin = m_data + text_start;
  const char* end = m_data + m_index;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec == std::errc::result_out_of_range) {
    // Overflow or underflow: tell them apart by the decimal magnitude.
    const char* p = positive ? begin : begin + 1;
    std::int64_t int_digits = 0;
    while (p < end && is_digit(*p)) {
      ++int_digits;
      ++p;
    }
    std::int64_t leading_frac_zeros = 0;
    if (p < end && *p == '.') {
      ++p;
      // A lone 0 before the point adds no magnitude, so the zeros after the point are counted
      // instead.
      if (int_digits == 1 && begin[positive ? 0 : 1] == '0') {
        int_digits = 0;
        while (p < end && *p == '0') {
          ++leading_frac_zeros;
          ++p;
        }
      }
    }
    const char* e = static_cast<const char*>(std::memchr(begin, 'e', static_cast<std::size_t>(end - begin)));
    if (e == nullptr) e = static_cast<const char*>(std::memchr(begin, 'E', static_cast<std::size_t>(end - begin)));
    std::int64_t exp = 0;
    if (e != nullptr) {
      const char* q = e + 1;
      const bool neg = *q == '-';
      if (*q == '+' || *q == '-') ++q;
      for (; q < end; ++q) exp = exp * 10 + (*q - '0');
      if (neg) exp = -exp;
    }
    // The power of ten of the first nonzero digit: 123e400 gives 3 - 1 + 400 = 402 and is refused,
    // 0.001e-400 gives -400 - 2 - 1 = -403 and becomes zero.
    const std::int64_t magnitude = int_digits > 0 ? int_digits - 1 + exp : exp - leading_frac_zeros - 1;
    if (magnitude > 0) return fail_at(msg::kNumberOutOfRange);
    out.f = positive ? 0.0 : -0.0;
    return true;
  }
  if (ec != std::errc() || ptr != end) return fail_at(msg::kInvalidNumber);
  out.f = value;
  return true;
}

// The scanners of skipped numbers: syntax only, no range.
bool Reader::ignore_integer() {
  const int c = peek();
  // Consumed before it is judged, so that fail_at counts the bad byte.
  if (c >= 0) eat();
  if (c == '0') {
    if (is_digit(peek())) return fail_peek(msg::kInvalidNumber);
  } else if (c >= '1' && c <= '9') {
    while (is_digit(peek())) eat();
  } else {
    return fail_at(msg::kInvalidNumber);
  }
  if (peek() == '.') return ignore_decimal();
  if (peek() == 'e' || peek() == 'E') return ignore_exponent();
  return true;
}

// Entered with the '.' still unread.
bool Reader::ignore_decimal() {
  eat();
  bool digits = false;
  while (is_digit(peek())) {
    eat();
    digits = true;
  }
  if (!digits) return fail_peek(msg::kInvalidNumber);
  if (peek() == 'e' || peek() == 'E') return ignore_exponent();
  return true;
}

bool Reader::ignore_exponent() {
  eat();
  if (peek() == '+' || peek() == '-') eat();
  const int c = peek();
  if (c >= 0) eat();
  // At the end of input c is -1, which fails here too.
  if (!is_digit(c)) return fail_at(msg::kInvalidNumber);
  while (is_digit(peek())) eat();
  return true;
}

}  // namespace moor::json

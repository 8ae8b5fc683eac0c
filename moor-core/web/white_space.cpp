/*
 * Finds Unicode white space at either end of UTF-8 text by comparing bytes, without decoding
 * characters. Trimming, searching and splitting all rest on the two length functions, so they
 * agree on what a space is; the ASCII helpers at the end follow their own, narrower rules. The
 * returned views point into the caller's text, which must outlive them.
 */
#include "moor-core/web/white_space.h"

#include <array>

namespace moor::web {
namespace {

// The multi-byte white-space characters in UTF-8.
constexpr std::array<std::string_view, 17> kWideSpaces{"\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80",
                                                       "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
                                                       "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
                                                       "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9",
                                                       "\xE2\x80\xAF"};
// These two complete the 17 above to 19 sequences. Each starts with a lead byte and none is the
// beginning or end of another, so the order of the search does not matter.
constexpr std::array<std::string_view, 2> kMoreWideSpaces{"\xE2\x81\x9F", "\xE3\x80\x80"};

bool is_ascii_space_byte(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// The caller's match decides which end of the text is compared, so both directions share the same
// tables.
template <class Match>
std::size_t wide_space_length(Match match) {
  for (std::string_view s : kWideSpaces) {
    if (match(s)) return s.size();
  }
  for (std::string_view s : kMoreWideSpaces) {
    if (match(s)) return s.size();
  }
  return 0;
}

}  // namespace

std::size_t leading_space_length(std::string_view text) {
  if (text.empty()) return 0;
  if (is_ascii_space_byte(static_cast<unsigned char>(text.front()))) return 1;
  return wide_space_length([text](std::string_view s) { return text.starts_with(s); });
}

std::size_t trailing_space_length(std::string_view text) {
  if (text.empty()) return 0;
  if (is_ascii_space_byte(static_cast<unsigned char>(text.back()))) return 1;
  return wide_space_length([text](std::string_view s) { return text.ends_with(s); });
}

std::string_view trim_space(std::string_view text) {
  while (std::size_t n = leading_space_length(text)) text.remove_prefix(n);
  while (std::size_t n = trailing_space_length(text)) text.remove_suffix(n);
  return text;
}

// Stepping byte by byte is enough: a continuation byte (80 to BF) is neither ASCII nor the first
// byte of a listed sequence, so no match can begin inside another character.
bool contains_space(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (leading_space_length(text.substr(i)) != 0) return true;
  }
  return false;
}

// `start` marks the beginning of the current run and `i` the scan position. For "a  b" the first
// space ends the run "a" and moves `start` to 2; at the second space `i` equals `start`, so no
// empty piece is added; "b" is added after the loop.
std::vector<std::string_view> split_at_space(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t n = leading_space_length(text.substr(i));
    if (n == 0) {
      ++i;
      continue;
    }
    if (i > start) out.push_back(text.substr(start, i - start));
    i += n;
    start = i;
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

std::string_view trim_ascii_space(std::string_view text) {
  // Vertical tab is not in this set, although is_ascii_space_byte accepts it.
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// Bytes outside A to Z are compared exactly, so the result does not depend on the locale and
// non-ASCII letters match only in the same case.
bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace moor::web

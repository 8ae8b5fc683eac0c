/*
 * Appends JSON tokens straight to one byte buffer as the calls arrive. The only structure kept is
 * m_first, a stack with one flag per open container, from which commas, line feeds and indentation
 * follow. key() and element() place the separator and the value calls add none, so one of the two
 * must precede each value inside a container. A failure does not stop the output; finish() then
 * returns the error in place of the bytes.
 */
#include "moor-core/json/writer.h"

#include <array>
#include <charconv>
#include <cmath>

#include "moor-core/json/reader.h"

namespace moor::json {
namespace {

// 0: as is; otherwise the escape's letter, or 'u' for \u00xx.
constexpr auto kEscape = [] {
  std::array<char, 256> t{};
  // Runs first, so that the short escapes below overwrite their 'u' entries.
  for (int i = 0; i < 0x20; ++i) t[static_cast<std::size_t>(i)] = 'u';
  t['\b'] = 'b';
  t['\t'] = 't';
  t['\n'] = 'n';
  t['\f'] = 'f';
  t['\r'] = 'r';
  t['"'] = '"';
  t['\\'] = '\\';
  return t;
}();

}  // namespace

void append_escaped(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t start = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char e = kEscape[p[i]];
    if (e == 0) continue;
    // Flushes the run of plain bytes before the escape in one append; start then moves past the
    // escaped byte.
    out.append(text.data() + start, i - start);
    out.push_back('\\');
    if (e == 'u') {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "u00";
      out.push_back(kHex[p[i] >> 4]);
      out.push_back(kHex[p[i] & 0xF]);
    } else {
      out.push_back(e);
    }
    start = i + 1;
  }
  out.append(text.data() + start, text.size() - start);
  out.push_back('"');
}

void Writer::separate() {
  if (m_first.empty()) return;
  const bool first = m_first.back();
  m_first.back() = false;
  if (!first) m_out.push_back(',');
  // The size counts the container being written: 1 in the outermost, so its members get two
  // spaces.
  if (m_indented) newline_indent(m_first.size());
}

void Writer::newline_indent(std::size_t depth) {
  m_out.push_back('\n');
  m_out.append(depth * 2, ' ');
}

void Writer::null() { m_out += "null"; }
void Writer::boolean(bool v) { m_out += v ? "true" : "false"; }

void Writer::unsigned_integer(std::uint64_t v) {
  // The longest 64-bit integer takes 20 characters. to_chars adds no terminator, so r.ptr marks
  // the end.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  m_out.append(buf, r.ptr);
}

void Writer::signed_integer(std::int64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  m_out.append(buf, r.ptr);
}

void Writer::number(double v) {
  if (!std::isfinite(v)) {
    null();
    return;
  }
  m_out += format_double(v);
}

void Writer::string(std::string_view utf8) {
  if (!is_valid_utf8(utf8)) fail("text contains invalid UTF-8 characters");
  append_escaped(m_out, utf8);
}

void Writer::begin_object() {
  m_out.push_back('{');
  m_first.push_back(true);
}

void Writer::key(std::string_view key) {
  separate();
  append_escaped(m_out, key);
  m_out.push_back(':');
  if (m_indented) m_out.push_back(' ');
}

void Writer::end_object() {
  const bool empty = m_first.back();
  // Popped before indenting, so the closing bracket lines up with the line that opened the
  // container.
  m_first.pop_back();
  if (m_indented && !empty) newline_indent(m_first.size());
  m_out.push_back('}');
}

void Writer::begin_array() {
  m_out.push_back('[');
  m_first.push_back(true);
}

void Writer::element() { separate(); }

void Writer::end_array() {
  const bool empty = m_first.back();
  m_first.pop_back();
  if (m_indented && !empty) newline_indent(m_first.size());
  m_out.push_back(']');
}

void Writer::fail(std::string message) {
  if (m_failed) return;
  m_failed = true;
  m_error = std::move(message);
}

Result<std::string> Writer::finish() && {
  if (m_failed) return Error(ErrorKind::Json, m_error);
  return std::move(m_out);
}

}  // namespace moor::json

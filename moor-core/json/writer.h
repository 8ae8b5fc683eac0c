#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "moor-core/base/result.h"

namespace moor::json {

// Builds one JSON document in a growing byte buffer, compact or indented.
//
// Compact: no white space anywhere. Indented: two spaces per level, a line
// feed before each member or element, `{}` and `[]` when empty, and no line
// feed after the document. Texts are escaped exactly: `"` and `\`, \b \t \n
// \f \r, every other byte below 0x20 as \u00xx (lower-case hex); `/`, 0x7F
// and all other bytes are written as they are.
//
// Containers: begin_object(), then key(k) before each member's value, then
// end_object(); begin_array(), element() before each element, end_array().
//
// Writing fails only for a value that cannot be written (a text or path that
// is not UTF-8): fail() records the first such error and finish() returns it.
// Thread: one writer per thread; it holds no shared state.
class Writer {
 public:
  explicit Writer(bool indented = false) : m_indented(indented) {}

  void null();
  void boolean(bool v);
  void unsigned_integer(std::uint64_t v);
  void signed_integer(std::int64_t v);
  // The shortest form that reads back to the same double; non-finite as null.
  void number(double v);
  // A text; refuses (fail) bytes that are not UTF-8.
  void string(std::string_view utf8);

  void begin_object();
  void key(std::string_view key);
  void end_object();
  void begin_array();
  void element();
  void end_array();

  // Records that the document cannot be written (the first message wins).
  void fail(std::string message);
  [[nodiscard]] bool failed() const { return m_failed; }
  // The document, or the recorded error (kind Json, without a position).
  [[nodiscard]] Result<std::string> finish() &&;
  // The bytes written so far (for writers that append to their own buffer).
  [[nodiscard]] std::string& buffer() { return m_out; }

 private:
  void separate();
  void newline_indent(std::size_t depth);

  std::string m_out;
  bool m_indented;
  bool m_failed = false;
  std::string m_error;
  std::vector<bool> m_first;  // per open container: nothing written in it yet
};

// Appends `text` as a JSON string (quotes and escapes) without checking UTF-8.
void append_escaped(std::string& out, std::string_view text);

}  // namespace moor::json

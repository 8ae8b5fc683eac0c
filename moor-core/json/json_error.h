#pragma once

#include <cstddef>
#include <string>

#include "moor-core/base/error.h"

namespace moor::json {

// The error of reading (or writing) a record document. The messages are part
// of the interface: they reach users as causes in error chains, so their
// wording never changes.
//
// `line` counts from 1; 0 means the error has no position. `column` counts the
// bytes of that line before the point where the reader stopped (0 before the
// first byte of the line).
struct JsonError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;

  [[nodiscard]] bool has_position() const { return line != 0; }
  // "<message> at line <line> column <column>", or the message alone when the
  // error has no position.
  [[nodiscard]] std::string text() const;
  // The same text as an error of kind ErrorKind::Json.
  [[nodiscard]] Error to_error() const { return Error(ErrorKind::Json, text()); }
  // Lets a JsonError stand where an Error is wanted (`Error e = json_error;`).
  operator Error() const { return to_error(); }  // NOLINT: implicit on purpose

  bool operator==(const JsonError&) const = default;
};

}  // namespace moor::json

/*
 * Turns a JsonError into its text, with the position when it has one.
 */
#include "moor-core/json/json_error.h"

#include <fmt/format.h>

namespace moor::json {

std::string JsonError::text() const {
  if (line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

}  // namespace moor::json

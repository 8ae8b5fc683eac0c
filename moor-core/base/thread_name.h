#pragma once

#include <string>
#include <string_view>

namespace moor {

// Names the calling thread. Linux accepts at most 15 bytes, so longer names
// are cut there (never inside a UTF-8 sequence). Returns the name applied.
std::string set_thread_name(std::string_view name);

// The longest prefix of name of at most 15 bytes that ends on a character boundary.
[[nodiscard]] std::string thread_name_prefix(std::string_view name);

}  // namespace moor

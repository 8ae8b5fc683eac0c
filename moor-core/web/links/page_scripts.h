#pragma once

#include <string_view>

namespace moor::web {

// True when the page holds a script a browser would run: a "script" element
// whose type (before any ";", trimmed) is empty, "module" (ASCII case
// ignored), or names JavaScript or ECMAScript; or any element with an
// attribute whose name is at least two characters and begins with "on" (an
// event handler). Reads the page alone; runs nothing. Any thread; never fails.
[[nodiscard]] bool page_has_scripts(std::string_view html);

}  // namespace moor::web

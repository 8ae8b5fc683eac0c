#pragma once

#include <string>
#include <string_view>

namespace moor::web {

// `bytes` as UTF-8 text: every maximal invalid subpart (as the Unicode
// Standard and the WHATWG UTF-8 decoder count them) becomes U+FFFD.
// Pure; any thread.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

}  // namespace moor::web

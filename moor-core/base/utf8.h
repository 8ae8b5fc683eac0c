#pragma once

#include <string>
#include <string_view>

namespace moor {

// Bytes as UTF-8 text: every valid sequence kept, each maximal invalid part
// (a stray byte, or the valid start of a sequence cut short) replaced by one
// U+FFFD, as the Unicode standard recommends. Any thread.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

}  // namespace moor

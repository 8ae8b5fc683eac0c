#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "moor-core/base/text_pair.h"

namespace moor {

inline constexpr std::size_t kStoredTextRowCount = 721;

// The pairs of every text that can be stored and shown again, in lookup order: the first row
// whose Russian or English side equals a text decides. Rows keep templates unformatted, so a row
// with placeholders only matches a text that still holds them literally. One English text may
// stand in several rows with different Russian sides; the earlier row wins.
extern const std::array<TextPair, kStoredTextRowCount> kStoredTextTable;

// A stored text in the calling thread's interface language. A text written by an earlier version
// under an older wording is recognised exactly and shown as its current pair; otherwise the first
// row with an exactly equal side (same bytes; no trimming, case folding or placeholder matching)
// gives its side for the thread's language. A text that matches nothing is returned as given.
// The result views either the argument or a constant of the program. Any thread; never fails.
[[nodiscard]] std::string_view localize_text(std::string_view text);

}  // namespace moor

#pragma once

// A bound on what the HTML parser may be given. The parser's tree
// construction scans its stack of open elements for most tags, so its time
// grows with (number of tags) × (nesting depth): a hostile page of a few MiB
// of unclosed elements takes minutes. Before parsing, a light pass over the
// markup estimates that product from the start and end tags; it counts every
// element that the parser keeps open (void elements and elements that close
// their own kind, such as p, li, td or option, excepted; inside SVG and
// MathML every element but a self-closing one counts), so it errs high.
//
// Pure; any thread.

#include <cstdint>
#include <string_view>

namespace moor::web {

// The largest estimated parse work admitted: about a quarter second of
// parsing at worst. An ordinary large page (a million tags at depth 100)
// stays below it.
inline constexpr std::uint64_t kMaxHtmlParseWork = 300'000'000;

// The sum, over every tag of the markup, of the estimated nesting depth at
// that tag; the scan stops once the sum passes `limit` (and returns it then).
[[nodiscard]] std::uint64_t estimate_html_parse_work(std::string_view html, std::uint64_t limit = kMaxHtmlParseWork);

// Whether `html` may be parsed: the estimated work is at most kMaxHtmlParseWork.
[[nodiscard]] bool html_parse_is_bounded(std::string_view html);

}  // namespace moor::web

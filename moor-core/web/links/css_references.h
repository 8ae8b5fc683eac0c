#pragma once

// The references a style sheet, a style element or a style attribute makes:
// url(...) and @import. The scanner finds exactly the matches of the pattern
//
//   (?is)(@import\s+)?url\(\s*(?:"([^"]*)"|'([^']*)'|([^)]*?))\s*\)|@import\s+(?:"([^"]+)"|'([^']+)')
//
// (leftmost-first, left to right, without overlap; \s is Unicode white space)
// in one linear pass written by hand: a backtracking engine over crawled
// input can run out of stack.
//
// Pure functions; any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace moor::web {

// Which group of the pattern holds the reference.
enum class CssReferenceForm : unsigned char {
  DoubleQuotedUrl = 2,     // url("...") (may be empty)
  SingleQuotedUrl = 3,     // url('...') (may be empty)
  UnquotedUrl = 4,         // url(...) up to the first ")", white space before it excluded
  DoubleQuotedImport = 5,  // @import "..." (not empty)
  SingleQuotedImport = 6,  // @import '...' (not empty)
};

// One match. Offsets are byte offsets into the scanned text.
struct CssReference {
  std::size_t match_begin = 0;
  std::size_t match_end = 0;
  // The group's text (before trimming).
  std::size_t value_begin = 0;
  std::size_t value_end = 0;
  CssReferenceForm form = CssReferenceForm::UnquotedUrl;
  // "@import" and white space stand before a url(...) (group 1).
  bool import_prefix = false;

  // The match names another style sheet: group 1, 5 or 6 took part.
  [[nodiscard]] bool is_import() const {
    return import_prefix || form == CssReferenceForm::DoubleQuotedImport ||
           form == CssReferenceForm::SingleQuotedImport;
  }
};

// Every match, in order.
[[nodiscard]] std::vector<CssReference> scan_css_references(std::string_view css);

// The reference texts of every match, trimmed of Unicode white space (an
// empty text stays), in order.
[[nodiscard]] std::vector<std::string> extract_css_links(std::string_view css);

}  // namespace moor::web

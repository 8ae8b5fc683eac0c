/*
 * Finds references in one left-to-right walk that attempts a match only at "@", "u" or "U", the
 * bytes a match can begin with. A match moves the walk to its end, so matches cannot overlap; a
 * failed attempt moves it one byte. The scanner remembers the last closing quote or parenthesis it
 * found, which relies on the walk never going back. Results are byte offsets, and
 * extract_css_links turns them into trimmed copies.
 */
#include "moor-core/web/links/css_references.h"

#include <optional>

#include "moor-core/web/white_space.h"

namespace moor::web {
namespace {

// `word` must be lower case, as only the text is folded, and only its ASCII letters. `at` must not
// exceed the text's size, or the unsigned subtraction would wrap and pass the length test.
bool starts_with_nocase(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = text[at + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

std::size_t skip_space(std::string_view text, std::size_t at) {
  while (std::size_t n = leading_space_length(text.substr(at))) at += n;
  return at;
}

// The next position of `c` at or after `from`, remembered so that repeated
// searches over one text stay linear.
class NextChar {
 public:
  NextChar(std::string_view text, char c) : m_text(text), m_char(c) {}
  std::size_t from(std::size_t at) {
    // Positions asked for must not decrease: once from(10) has found 20, from(5) would also answer
    // 20, even with a match at 7. A remembered npos is final. Without it, "url(" repeated with no
    // ")" would search to the end of the text at each repeat.
    if (!m_known || (m_at != std::string_view::npos && m_at < at)) {
      m_at = m_text.find(m_char, at);
      m_known = true;
    }
    return m_at;
  }

 private:
  std::string_view m_text;
  char m_char;
  std::size_t m_at = 0;
  bool m_known = false;
};

// `text` must stay the first member: `Scanner{css}` sets it, and the finders' initialisers then
// read it.
struct Scanner {
  std::string_view text;
  NextChar close_paren{text, ')'};
  NextChar double_quote{text, '"'};
  NextChar single_quote{text, '\''};

  NextChar& quote_finder(char q) { return q == '"' ? double_quote : single_quote; }

  // url( ... ) starting at `at` (the "u"); the match ends after ")".
  std::optional<CssReference> url_at(std::size_t at) {
    if (!starts_with_nocase(text, at, "url(")) return std::nullopt;
    std::size_t inner = skip_space(text, at + 4);
    if (inner < text.size() && (text[inner] == '"' || text[inner] == '\'')) {
      char q = text[inner];
      std::size_t close = quote_finder(q).from(inner + 1);
      if (close != std::string_view::npos) {
        std::size_t after = skip_space(text, close + 1);
        if (after < text.size() && text[after] == ')') {
          CssReference ref;
          ref.value_begin = inner + 1;
          ref.value_end = close;
          ref.form = q == '"' ? CssReferenceForm::DoubleQuotedUrl : CssReferenceForm::SingleQuotedUrl;
          ref.match_end = after + 1;
          return ref;
        }
      }
    }
    // Also reached when the quoted form fails, as in the pattern's third alternative: `url("a"b)`
    // gives the value `"a"b`, quotes included.
    std::size_t close = close_paren.from(inner);
    if (close == std::string_view::npos) return std::nullopt;
    std::size_t end = close;
    while (end > inner) {
      std::size_t n = trailing_space_length(text.substr(inner, end - inner));
      if (n == 0) break;
      end -= n;
    }
    CssReference ref;
    ref.value_begin = inner;
    ref.value_end = end;
    ref.form = CssReferenceForm::UnquotedUrl;
    ref.match_end = close + 1;
    return ref;
  }

  std::optional<CssReference> match_at(std::size_t at) {
    if (text[at] == '@' && starts_with_nocase(text, at, "@import")) {
      std::size_t after = skip_space(text, at + 7);
      // `@importurl(x)` stops here; the scan then reaches the "u" and matches `url(x)` by itself,
      // without the import prefix.
      if (after == at + 7) return std::nullopt;  // \s+ needs one
      // url_at leaves match_begin at zero, so its callers must set it.
      if (auto ref = url_at(after)) {
        ref->import_prefix = true;
        ref->match_begin = at;
        return ref;
      }
      if (after < text.size() && (text[after] == '"' || text[after] == '\'')) {
        char q = text[after];
        std::size_t close = quote_finder(q).from(after + 1);
        if (close != std::string_view::npos && close > after + 1) {
          CssReference ref;
          ref.match_begin = at;
          ref.match_end = close + 1;
          ref.value_begin = after + 1;
          ref.value_end = close;
          ref.form = q == '"' ? CssReferenceForm::DoubleQuotedImport : CssReferenceForm::SingleQuotedImport;
          return ref;
        }
      }
      return std::nullopt;
    }
    if (auto ref = url_at(at)) {
      ref->match_begin = at;
      return ref;
    }
    return std::nullopt;
  }
};

}  // namespace

std::vector<CssReference> scan_css_references(std::string_view css) {
  std::vector<CssReference> out;
  Scanner scanner{css};
  std::size_t at = 0;
  while (at < css.size()) {
    char c = css[at];
    if (c == '@' || c == 'u' || c == 'U') {
      if (auto ref = scanner.match_at(at)) {
        at = ref->match_end;
        out.push_back(*ref);
        continue;
      }
    }
    ++at;
  }
  return out;
}

std::vector<std::string> extract_css_links(std::string_view css) {
  std::vector<std::string> links;
  for (const CssReference& ref : scan_css_references(css)) {
    // The text may be shorter than its offsets: `url(" a.png ")` gives "a.png", while value_begin
    // and value_end still take in the spaces inside the quotes.
    links.emplace_back(trim_space(css.substr(ref.value_begin, ref.value_end - ref.value_begin)));
  }
  return links;
}

}  // namespace moor::web

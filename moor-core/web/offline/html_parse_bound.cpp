/*
 * Scans markup once, without building a tree, and adds up the estimated nesting depth at each tag.
 * The main loop finds the next "<", reads the tag name, skips the attributes and passes the name
 * to the start or end tag handler, which adds the current depth to the sum and then adjusts it.
 * Text that cannot hold tags, such as comments and script bodies, is jumped over. A second count
 * of open SVG and MathML elements decides which rules apply to a tag. The scan ends early once the
 * sum is over the limit.
 */
#include "moor-core/web/offline/html_parse_bound.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>

namespace moor::web {
namespace {

bool is_ascii_alpha(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }
// The vertical tab is not in this set, so it stays part of a tag name, as in the HTML tokenizer.
bool is_tag_space(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\f' || ch == '\r'; }
char lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

// The comparison is exact and the tables are in lower case, so the name must be lowered first, as
// read_name does.
template <std::size_t N>
bool one_of(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Elements that never stay open.
constexpr std::array<std::string_view, 19> kVoid = {"area",  "base",   "basefont", "bgsound", "br",
                                                    "col",   "embed",  "frame",    "hr",      "image",
                                                    "img",   "input",  "keygen",   "link",    "meta",
                                                    "param", "source", "track",    "wbr"};
// Elements that the parser closes when another of their kind (or a row,
// cell or table part) starts, or ignores outside a table: they add no depth
// of their own.
constexpr std::array<std::string_view, 25> kFlat = {"p",    "li",    "dt",    "dd",    "option",  "tr",       "td",
                                                    "th",   "tbody", "thead", "tfoot", "caption", "colgroup", "html",
                                                    "head", "body",  "a",     "nobr",  "button",  "h1",       "h2",
                                                    "h3",   "h4",    "h5",    "h6"};
// Start tags that leave SVG or MathML content, or open HTML content inside it.
constexpr std::array<std::string_view, 53> kLeavesForeign = {"b",
                                                             "big",
                                                             "blockquote",
                                                             "body",
                                                             "br",
                                                             "center",
                                                             "code",
                                                             "dd",
                                                             "div",
                                                             "dl",
                                                             "dt",
                                                             "em",
                                                             "embed",
                                                             "h1",
                                                             "h2",
                                                             "h3",
                                                             "h4",
                                                             "h5",
                                                             "h6",
                                                             "head",
                                                             "hr",
                                                             "i",
                                                             "img",
                                                             "li",
                                                             "listing",
                                                             "menu",
                                                             "meta",
                                                             "nobr",
                                                             "ol",
                                                             "p",
                                                             "pre",
                                                             "ruby",
                                                             "s",
                                                             "small",
                                                             "span",
                                                             "strong",
                                                             "strike",
                                                             "sub",
                                                             "sup",
                                                             "table",
                                                             "tt",
                                                             "u",
                                                             "ul",
                                                             "var",
                                                             "font",
                                                             "foreignobject",
                                                             "desc",
                                                             "title",
                                                             "annotation-xml",
                                                             "mi",
                                                             "mo",
                                                             "mn",
                                                             "ms"};
// Elements whose content the tokenizer reads as text up to their end tag.
constexpr std::array<std::string_view, 8> kRawText = {"script",  "style",    "xmp",      "iframe",
                                                      "noembed", "noframes", "textarea", "title"};

// Serves one scan: the cursor and the counts are not reset. It keeps only a view of the markup,
// which must outlive it.
class Estimator {
 public:
  Estimator(std::string_view html, std::uint64_t limit) : m_html(html), m_limit(limit) {}

  std::uint64_t run() {
    while (m_at < m_html.size() && m_work <= m_limit) {
      const std::size_t lt = m_html.find('<', m_at);
      // A "<" at the very end cannot start a tag. The check also keeps the read of the next
      // character in range.
      if (lt == std::string_view::npos || lt + 1 >= m_html.size()) break;
      // Moving past "<" at once guarantees progress. When none of the branches below applies, as
      // in "a < b", the search simply goes on from here.
      m_at = lt + 1;
      const char next = m_html[m_at];
      if (next == '!') {
        // The search starts at the "!", so the dashes that open a comment may also close it:
        // "<!-->" ends at its own ">".
        skip_past(m_html.substr(m_at).starts_with("!--") ? "-->" : ">");
      } else if (next == '?') {
        skip_past(">");
      } else if (next == '/' && m_at + 1 < m_html.size() && is_ascii_alpha(m_html[m_at + 1])) {
        ++m_at;
        end_tag(read_name());
        skip_attributes();
      } else if (is_ascii_alpha(next)) {
        std::string name = read_name();
        const bool self_closing = skip_attributes();
        if (!start_tag(name, self_closing)) break;
      }
    }
    // The last addition can overshoot by the whole depth, so the result is cut to one above the
    // limit. With a limit of 300 and a sum of 340 the caller gets 301.
    return std::min(m_work, m_limit + 1);
  }

 private:
  void skip_past(std::string_view marker) {
    const std::size_t end = m_html.find(marker, m_at);
    m_at = end == std::string_view::npos ? m_html.size() : end + marker.size();
  }

  // Leaves the cursor on the character that ended the name, so that skip_attributes still sees a
  // "/" or ">" there.
  std::string read_name() {
    std::string name;
    while (m_at < m_html.size() && !is_tag_space(m_html[m_at]) && m_html[m_at] != '/' && m_html[m_at] != '>') {
      name += lower(m_html[m_at++]);
    }
    return name;
  }

  // Skips to the end of the tag as the tokenizer does (a quote opens a value
  // only right after "=" and white space); true when it ends with "/>".
  bool skip_attributes() {
    bool after_equals = false;
    char previous = 0;
    while (m_at < m_html.size()) {
      const char ch = m_html[m_at++];
      // White space also updates the previous character, so "<g/>" is self-closing and "<g/ >" is
      // not.
      if (ch == '>') return previous == '/';
      if (after_equals && (ch == '"' || ch == '\'')) {
        const std::size_t close = m_html.find(ch, m_at);
        // A ">" inside a quoted value must not end the tag: in a="x>y" the jump goes to the
        // closing quote. An unclosed quote takes the rest of the text.
        m_at = close == std::string_view::npos ? m_html.size() : close + 1;
        after_equals = false;
        previous = ch;
        continue;
      }
      if (ch == '=') {
        after_equals = true;
      } else if (!is_tag_space(ch)) {
        after_equals = false;
      }
      previous = ch;
    }
    return false;
  }

  // Matches by name alone, not by nesting: after "<div><span></div>" the span still counts as
  // open. An end tag that matches nothing costs work but leaves the depth alone, so the depth
  // cannot drop below zero.
  void end_tag(const std::string& name) {
    m_work += m_depth;
    if (auto open = m_open.find(name); open != m_open.end() && open->second > 0) {
      --open->second;
      --m_depth;
    }
    if (m_foreign.empty()) return;
    auto open = m_foreign.find(name);
    // Inside foreign content, an end tag for a name not open there belongs to the HTML around it.
    // Only the foreign state is dropped; the depth and the open counts stay.
    if (open == m_foreign.end() || open->second == 0 || name == "p" || name == "br") {
      m_foreign.clear();  // the end tag leaves foreign content
    } else if (--open->second == 0 && (name == "svg" || name == "math")) {
      // Names whose count fell to zero remain in the map, so the counts must be checked before the
      // map is emptied.
      bool any = false;
      for (const auto& [_, count] : m_foreign) any = any || count > 0;
      if (!any) m_foreign.clear();
    }
  }

  // False when the rest of the text is plain text.
  bool start_tag(const std::string& name, bool self_closing) {
    // The depth is added before the element itself counts. Three nested div elements cost 0+1+2
    // for the start tags and 3+2+1 for the end tags, 9 in all.
    m_work += m_depth;
    // Inside foreign content no tag reads its content as raw text, and an
    // integration point (SVG title, desc, foreignObject) holds markup.
    const bool was_foreign = !m_foreign.empty();
    if (was_foreign && one_of(name, kLeavesForeign)) m_foreign.clear();
    const bool foreign = !m_foreign.empty();
    // The "/" of a self-closing tag matters only in foreign content. In HTML it is ignored, so
    // "<div/>" opens a div that counts.
    const bool counted = foreign ? !self_closing : !one_of(name, kVoid) && !one_of(name, kFlat);
    if (counted) {
      ++m_open[name];
      ++m_depth;
      if (foreign) ++m_foreign[name];
    }
    // The step above has already counted this element as open; here it starts the foreign state. A
    // nested svg was counted as foreign there too, so it must not be counted again.
    if (!foreign && (name == "svg" || name == "math") && !self_closing) {
      ++m_foreign[name];
      return true;
    }
    // Tests the state before the tag. An SVG title has just emptied the map, but its content must
    // still be scanned as markup.
    if (was_foreign) return true;
    if (name == "plaintext") return false;
    if (one_of(name, kRawText)) skip_raw_text(name);
    return true;
  }

  void skip_raw_text(const std::string& name) {
    while (m_at < m_html.size()) {
      const std::size_t lt = m_html.find("</", m_at);
      if (lt == std::string_view::npos) {
        m_at = m_html.size();
        return;
      }
      std::size_t i = lt + 2;
      std::size_t k = 0;
      while (k < name.size() && i + k < m_html.size() && lower(m_html[i + k]) == name[k]) ++k;
      const std::size_t after = i + k;
      // The name must end here as well: "</scripts>" matches all six letters of "script" but does
      // not close it.
      if (k == name.size() &&
          (after >= m_html.size() || is_tag_space(m_html[after]) || m_html[after] == '/' || m_html[after] == '>')) {
        // Stopping on the end tag lets end_tag take back the depth that the start tag added.
        m_at = lt;  // the end tag itself is read by the main loop
        return;
      }
      m_at = lt + 2;
    }
  }

  std::string_view m_html;
  std::uint64_t m_limit;
  std::size_t m_at = 0;
  // Equals the sum of the counts in m_open; the two must change together.
  std::uint64_t m_depth = 0;
  std::uint64_t m_work = 0;
  std::unordered_map<std::string, std::uint64_t> m_open;
  // Being non-empty is what marks foreign content, even when all counts in it are zero.
  std::unordered_map<std::string, std::uint64_t> m_foreign;
};

}  // namespace

std::uint64_t estimate_html_parse_work(std::string_view html, std::uint64_t limit) {
  return Estimator(html, limit).run();
}

// A scan that stopped early returns one more than the limit, so it fails this test, while a sum
// equal to the limit passes.
bool html_parse_is_bounded(std::string_view html) { return estimate_html_parse_work(html) <= kMaxHtmlParseWork; }

}  // namespace moor::web

/*
 * Turns a page or style sheet into a list of links with their places in the source, choosing the
 * route by content type. CSS goes straight to the reference scanner. HTML is parsed and walked
 * once in document order; that walk both settles the base and hands elements that pass is_visited
 * to a collector, which appends to the result. Links are not joined to the base here, so a base
 * that follows a link in the page still applies to it.
 */
#include "moor-core/web/links/link_discovery.h"

#include <optional>

#include "moor-core/web/links/css_references.h"
#include "moor-core/web/scope/content_type.h"
#include "moor-core/web/scope/url_rules.h"
#include "moor-core/web/white_space.h"

namespace moor::web {
namespace {

// One matching token is enough, so "shortcut icon" passes by its second. Tokens are compared byte
// for byte, case included.
bool link_rel_is_followed(std::string_view rel) {
  for (std::string_view token : split_at_space(rel)) {
    if (token == "icon" || token == "preload" || token == "stylesheet" || token == "apple-touch-icon") return true;
  }
  return false;
}

// The selector list "a[href],link[href],script[src],img[src],img[srcset],
// source[src],source[srcset],video[src],video[poster],audio[src],input[src],
// [style],style".
bool is_visited(const HtmlElement& e) {
  std::string_view name = e.name();
  auto has = [&e](std::string_view attribute) { return e.attribute(attribute).has_value(); };
  // A style attribute admits an element of any name, and the collector then reads its src, poster
  // and srcset as well: `<iframe src=a>` is passed over, but `<iframe src=a style="">` yields "a".
  if (has("style") || name == "style") return true;
  if (name == "a" || name == "link") return has("href");
  if (name == "script" || name == "audio" || name == "input") return has("src");
  if (name == "img" || name == "source") return has("src") || has("srcset");
  if (name == "video") return has("src") || has("poster");
  return false;
}

class HtmlLinkCollector {
 public:
  explicit HtmlLinkCollector(std::vector<DiscoveredLink>& out) : m_out(out) {}

  // Links of one element come in the order of these tests, not of its attributes: `<img srcset=b
  // src=a>` gives "a" before "b".
  void element(const HtmlElement& e) {
    std::string_view name = e.name();
    if (name == "link") {
      if (e.attribute("href") && link_rel_is_followed(e.attribute("rel").value_or(""))) add(e, "href", false);
    } else if (name == "a") {
      if (e.attribute("href")) add(e, "href", true);
    }
    if (e.attribute("src")) add(e, "src", false);
    if (e.attribute("poster")) add(e, "poster", false);
    if (auto srcset = e.attribute("srcset")) add_srcset(e, *srcset);
    if (auto style = e.attribute("style")) {
      // The links of a style attribute share the span of its whole value. Offsets into the decoded
      // value need not fit the source, where `&quot;` takes six bytes for one.
      SourceSpan span = e.attribute_span("style").value_or(SourceSpan{});
      for (std::string& link : extract_css_links(*style)) m_out.push_back({std::move(link), false, span});
    }
    if (name == "style") add_style_text(e);
  }

 private:
  // The attribute must be present, as its value is dereferenced unchecked; callers test for it
  // first.
  void add(const HtmlElement& e, std::string_view attribute, bool page) {
    m_out.push_back({std::string(*e.attribute(attribute)), page, e.attribute_span(attribute).value_or(SourceSpan{})});
  }

  void add_srcset(const HtmlElement& e, std::string_view srcset) {
    // A data URL contains a comma of its own, which the split below would cut, so the whole
    // attribute is passed over.
    if (srcset.find("data:") != std::string_view::npos) return;
    SourceSpan span = e.attribute_span("srcset").value_or(SourceSpan{});
    std::size_t start = 0;
    while (true) {
      std::size_t comma = srcset.find(',', start);
      std::string_view piece = srcset.substr(start, comma == std::string_view::npos ? comma : comma - start);
      std::vector<std::string_view> words = split_at_space(piece);
      // The first word is the URL and the rest its descriptor: "a.png 1x, b.png 2x" gives "a.png"
      // and "b.png". A trailing comma leaves a piece without words, which adds nothing.
      if (!words.empty()) m_out.push_back({std::string(words.front()), false, span});
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }

  // The joined text of the element's text nodes. When the text is one piece
  // straight from the source (the usual raw-text style element), each
  // reference gets its own span; otherwise the whole element's text span.
  void add_style_text(const HtmlElement& e) {
    std::string text;
    std::optional<SourceSpan> whole;
    bool exact = true;
    e.for_each_text_child([&](std::string_view piece, SourceSpan span) {
      if (!whole) {
        whole = span;
      } else {
        whole->end = span.end;
        exact = false;
      }
      // The lengths differ when the parser changed the text, for example by reading CR LF as one
      // LF; offsets after that point would no longer fit the source.
      if (span.end - span.begin != piece.size()) exact = false;
      text += piece;
    });
    for (const CssReference& ref : scan_css_references(text)) {
      SourceSpan span = whole.value_or(SourceSpan{});
      // With the text starting at byte 100, `url(a.png)` has its value at 4 to 9 and so the span
      // 104 to 109.
      if (exact && whole) span = SourceSpan{whole->begin + ref.value_begin, whole->begin + ref.value_end};
      m_out.push_back(
          {std::string(trim_space(std::string_view(text).substr(ref.value_begin, ref.value_end - ref.value_begin))),
           false, span});
    }
  }

  std::vector<DiscoveredLink>& m_out;
};

}  // namespace

DiscoveredLinks extract_links(std::string_view text, const Url& page_url, std::string_view content_type) {
  DiscoveredLinks result{page_url, {}};
  if (is_css_content_type(content_type)) {
    for (const CssReference& ref : scan_css_references(text)) {
      std::string_view value = text.substr(ref.value_begin, ref.value_end - ref.value_begin);
      result.links.push_back({std::string(trim_space(value)), false, SourceSpan{ref.value_begin, ref.value_end}});
    }
    return result;
  }
  if (!is_html_content_type(content_type)) return result;

  // The document points into `text` and dies on return; the links survive because they hold
  // copies.
  HtmlDocument document(text);
  bool base_seen = false;
  HtmlLinkCollector collector(result.links);
  document.for_each_element([&](const HtmlElement& e) {
    if (!base_seen && e.name() == "base") {
      if (auto href = e.attribute("href")) {
        // Set before resolving, so a first href that does not resolve leaves the page URL as base
        // and later base elements are ignored. A base without href does not count.
        base_seen = true;
        if (std::optional<Url> base = resolve_link(page_url, *href)) result.base = std::move(*base);
      }
    }
    if (is_visited(e)) collector.element(e);
    return true;
  });
  return result;
}

}  // namespace moor::web

/*
 * Turns one parsed HTML page back into text that reads from the saved copy. rewrite_offline_page
 * first settles whether the page can be parsed and which base its links resolve against, then
 * writes the doctype and hands the root element to PageSerializer. The serializer walks the tree
 * in document order. For each element it gets the name and attributes, decides whether to drop it,
 * rewrites the attributes and appends the markup to one shared output string. The base has to be
 * known before the walk starts, because a link may stand ahead of the base element that governs
 * it.
 */
#include "moor-core/web/offline/offline_page_rewriter.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "moor-core/texts/web_texts.h"
#include "moor-core/web/links/html_document.h"
#include "moor-core/web/offline/html_parse_bound.h"
#include "moor-core/web/offline/page_doctype.h"
#include "moor-core/web/scope/url_rules.h"
#include "moor-core/web/white_space.h"

namespace moor::web {
namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

template <std::size_t N>
bool one_of(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// HTML elements that have no content and so get no end tag. The list is consulted for the HTML
// namespace only: an SVG image still closes with "</image>". "base" and "embed" never get this
// far, since is_removed drops them first.
constexpr std::array<std::string_view, 18> kVoidElements = {"area",   "base",   "basefont", "bgsound", "br",
                                                            "col",    "embed",  "frame",    "hr",      "img",
                                                            "input",  "keygen", "link",     "meta",    "param",
                                                            "source", "track",  "wbr"};
// Matched against the lower-case name in any namespace, so a script inside an svg goes the same
// way as an HTML one.
constexpr std::array<std::string_view, 5> kRemovedElements = {"script", "base", "iframe", "object", "embed"};
// HTML elements whose text a browser reads raw, up to their own end tag.
constexpr std::array<std::string_view, 7> kRawTextElements = {"style",   "script",   "xmp",      "iframe",
                                                              "noembed", "noframes", "plaintext"};

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

// The element's name as a tokenizer reads it back (lower case; SVG names in
// their own camel case); empty when the parser kept no name for it.
std::string element_name(const GumboNode* node) {
  const GumboElement& element = node->v.element;
  const std::string_view source = source_tag_name(node);
  GumboStringPiece tag{source.data(), source.size()};
  // SVG names are case-sensitive in their fixed spelling, so this lookup comes before the general
  // one: "foreignobject" comes back as "foreignObject". Names the SVG table does not know fall
  // through to the steps below.
  if (element.tag_namespace == GUMBO_NAMESPACE_SVG && tag.length > 0) {
    if (const char* fixed = gumbo_normalize_svg_tagname(&tag)) return fixed;
  }
  // A known tag needs no source text, which is how an element the parser added itself, such as an
  // implied head, still gets its name.
  if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
  if (tag.length == 0) return {};
  std::string name = ascii_lower(std::string_view(tag.data, tag.length));
  // The tokenizer reads a NUL in a name as U+FFFD.
  std::string out;
  for (char ch : name) {
    if (ch == '\0') {
      out += "\xEF\xBF\xBD";
    } else {
      out += ch;
    }
  }
  return out;
}

Attributes element_attributes(const GumboNode* node) {
  Attributes out;
  const GumboVector& attributes = node->v.element.attributes;
  for (unsigned i = 0; i < attributes.length; ++i) {
    const auto* attribute = static_cast<const GumboAttribute*>(attributes.data[i]);
    std::string name;
    switch (attribute->attr_namespace) {
      case GUMBO_ATTR_NAMESPACE_XLINK: name = "xlink:"; break;
      case GUMBO_ATTR_NAMESPACE_XML: name = "xml:"; break;
      case GUMBO_ATTR_NAMESPACE_XMLNS:
        // A plain xmlns declaration carries the XMLNS namespace as well, but its name has no
        // prefix. Without this test it would be written as "xmlns:xmlns". A declaration stored as
        // "xlink" becomes "xmlns:xlink".
        if (std::string_view(attribute->name) != "xmlns") name = "xmlns:";
        break;
      default: break;
    }
    name += attribute->name;
    out.emplace_back(std::move(name), attribute->value);
  }
  return out;
}

// The pointer leads into the vector, so it is valid only until an attribute is added or erased.
// Callers look the name up again instead of holding on to it.
std::string* find(Attributes& attributes, std::string_view name) {
  for (auto& [key, value] : attributes) {
    if (key == name) return &value;
  }
  return nullptr;
}

void erase(Attributes& attributes, std::string_view name) {
  std::erase_if(attributes, [&](const auto& attribute) { return attribute.first == name; });
}

// Compares whole tokens, ignoring ASCII case: "preload StyleSheet" holds "stylesheet", while
// "stylesheets" does not.
bool has_rel_token(std::string_view rel, std::string_view token) {
  std::size_t at = 0;
  while (at < rel.size()) {
    const std::size_t start = rel.find_first_not_of(" \t\n\f\r", at);
    if (start == std::string_view::npos) break;
    std::size_t end = rel.find_first_of(" \t\n\f\r", start);
    if (end == std::string_view::npos) end = rel.size();
    if (equals_ascii_nocase(rel.substr(start, end - start), token)) return true;
    at = end;
  }
  return false;
}

// The order of the tests matters. "background" and "poster" mean an image on any element, and an
// href on a or area is a page before the tag is looked at further. For a link element,
// rel=stylesheet wins over "as", so rel="stylesheet" as="image" is Style. What matches nothing,
// such as rel=canonical, is Other.
LinkKind single_reference_kind(std::string_view tag, std::string_view attribute, Attributes& attributes) {
  if (attribute == "background" || attribute == "poster") return LinkKind::Image;
  if (attribute == "href" && (tag == "a" || tag == "area")) return LinkKind::Page;
  if (tag == "img" || tag == "image" || tag == "input") return LinkKind::Image;
  if (attribute == "src" && (tag == "audio" || tag == "video" || tag == "track" || tag == "source")) {
    return LinkKind::Media;
  }
  if (attribute == "href" && tag == "link") {
    const std::string* rel_value = find(attributes, "rel");
    const std::string* as_value = find(attributes, "as");
    const std::string_view rel = rel_value != nullptr ? std::string_view(*rel_value) : std::string_view();
    const std::string_view as = as_value != nullptr ? std::string_view(*as_value) : std::string_view();
    if (has_rel_token(rel, "stylesheet")) return LinkKind::Style;
    if (as_value != nullptr && equals_ascii_nocase(as, "style")) return LinkKind::Style;
    if (has_rel_token(rel, "icon") || has_rel_token(rel, "apple-touch-icon")) return LinkKind::Image;
    if (as_value != nullptr && equals_ascii_nocase(as, "image")) return LinkKind::Image;
  }
  return LinkKind::Other;
}

std::optional<std::string> rewrite_candidates(std::string_view value, const OfflineRewriteContext& context) {
  // A data URL holds commas of its own, which the split below would take for the ends of
  // candidates. One such URL therefore drops the whole list, and the element falls back on its
  // src.
  if (value.find("data:") != std::string_view::npos) return std::nullopt;
  std::vector<std::string> kept;
  std::size_t start = 0;
  // Each comma-separated piece is a URL followed by descriptors. A piece whose URL has no offline
  // form is skipped and the others stay: "x.png 1x, /nope.png 2x,x.png  3x" keeps the 1x and 3x
  // entries when only x.png is saved. The bound is "<=" so that an empty value or a trailing comma
  // gives one last empty piece, which is ignored, and start then passes the end.
  while (start <= value.size()) {
    std::size_t end = value.find(',', start);
    if (end == std::string_view::npos) end = value.size();
    const std::vector<std::string_view> runs = split_at_space(value.substr(start, end - start));
    start = end + 1;
    if (runs.empty()) continue;
    std::optional<std::string> url = resolve_offline_link(context, runs.front(), LinkKind::Image);
    if (!url) continue;
    for (std::size_t i = 1; i < runs.size(); ++i) {
      *url += ' ';
      *url += runs[i];
    }
    kept.push_back(std::move(*url));
  }
  if (kept.empty()) return std::nullopt;
  std::string out;
  for (const std::string& candidate : kept) {
    if (!out.empty()) out += ", ";
    out += candidate;
  }
  return out;
}

// A reference that resolves to nothing loses its attribute instead of keeping the live address, so
// the copy does not ask the network for it. The rel and as values that single_reference_kind reads
// are left alone here, so the kind does not depend on the order of the names.
void rewrite_offline_attributes(std::string_view tag, Attributes& attributes, const OfflineRewriteContext& context) {
  for (std::string_view name : {"href", "xlink:href", "src", "poster", "background"}) {
    const std::string* value = find(attributes, name);
    if (value == nullptr) continue;
    std::optional<std::string> text =
        resolve_offline_link(context, *value, single_reference_kind(tag, name, attributes));
    if (text) {
      *find(attributes, name) = std::move(*text);
    } else {
      erase(attributes, name);
    }
  }
  for (std::string_view name : {"srcset", "imagesrcset"}) {
    const std::string* value = find(attributes, name);
    if (value == nullptr) continue;
    if (std::optional<std::string> text = rewrite_candidates(*value, context)) {
      *find(attributes, name) = std::move(*text);
    } else {
      erase(attributes, name);
    }
  }
  for (std::string_view name : {"ping", "action", "formaction", "manifest"}) erase(attributes, name);
  // Runs on the unescaped value. Quotes that rewrite_css puts around a URL become &quot; later,
  // when the attribute is written.
  if (std::string* style = find(attributes, "style")) *style = rewrite_css(*style, context);
}

// Quotes are escaped in attribute values only, since in text they end nothing. U+00A0 is the two
// bytes C2 A0 in UTF-8, so both are matched and the second is skipped. The length test covers a
// text that ends in a lone C2.
void append_escaped(std::string& out, std::string_view text, bool attribute) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '&') {
      out += "&amp;";
    } else if (ch == '<') {
      out += "&lt;";
    } else if (ch == '>') {
      out += "&gt;";
    } else if (ch == '"' && attribute) {
      out += "&quot;";
    } else if (ch == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
      out += "&nbsp;";
      ++i;
    } else {
      out += ch;
    }
  }
}

// Style text goes into a raw text element verbatim, except that "<" is
// written as the CSS escape "\3c " (the same character to CSS): then no style
// text can end its element, and none turns into markup should a browser
// place the element differently when it reads the copy back.
void append_style_text(std::string& out, std::string_view css) {
  for (char ch : css) {
    if (ch == '<') {
      out += "\\3c ";
    } else {
      out += ch;
    }
  }
}

bool is_element(const GumboNode* node) {
  return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

// A meta with http-equiv or charset would compete with the declarations in the head text. Other
// meta elements, such as a description, stay.
bool is_removed(std::string_view tag, const Attributes& attributes) {
  if (one_of(tag, kRemovedElements)) return true;
  if (tag != "meta") return false;
  return std::any_of(attributes.begin(), attributes.end(),
                     [](const auto& a) { return a.first == "http-equiv" || a.first == "charset"; });
}

class PageSerializer {
 public:
  PageSerializer(std::string& out, const OfflineRewriteContext& context) : m_out(out), m_context(context) {}

  // Walks depth first with its own stack, so nesting depth costs heap memory and not call stack. A
  // frame remembers the next child to visit and the end tag to write once the children run out.
  void run(const GumboNode* root) {
    struct Frame {
      const GumboNode* node;
      unsigned next = 0;
      std::string end_tag;  // empty: nothing to close
      bool style = false;   // text children are style sheets
      bool raw = false;     // an HTML raw text element
    };
    std::vector<Frame> stack;
    auto enter = [&](const GumboNode* node) {
      std::string name = element_name(node);
      const std::string tag = ascii_lower(name);
      Attributes attributes = element_attributes(node);
      // Returning before a frame is pushed drops the whole subtree, because children are reached
      // through their parent's frame alone.
      if (is_removed(tag, attributes)) return;
      const bool html = node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML;
      rewrite_offline_attributes(tag, attributes, m_context);
      // An element without a name gets no tags, yet its children are still written.
      if (!name.empty()) {
        m_out += '<';
        m_out += name;
        for (const auto& [key, value] : attributes) {
          m_out += ' ';
          m_out += key;
          m_out += "=\"";
          append_escaped(m_out, value, true);
          m_out += '"';
        }
        m_out += '>';
      }
      // Written ahead of the head's own children, so the charset and the policy are in force
      // before the browser meets the first stylesheet or image.
      if (html && tag == "head") m_out += kOfflineHeadText;
      if (html && one_of(tag, kVoidElements)) return;
      stack.push_back(Frame{node, 0, name.empty() ? std::string() : "</" + name + ">", tag == "style",
                            html && one_of(tag, kRawTextElements)});
    };

    enter(root);
    while (!stack.empty()) {
      Frame& frame = stack.back();
      const GumboVector& children = frame.node->v.element.children;
      if (frame.next >= children.length) {
        m_out += frame.end_tag;
        stack.pop_back();
        continue;
      }
      // The index advances before enter is called. Pushing a frame can move the stack's storage,
      // after which the frame reference must not be used.
      const auto* child = static_cast<const GumboNode*>(children.data[frame.next++]);
      if (is_element(child)) {
        enter(child);
      } else if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE ||
                 child->type == GUMBO_NODE_CDATA) {
        text(child->v.text.text, frame.style, frame.raw);
      }
      // Comments are left out: nothing a reader sees, and no comment text
      // can then end early and turn into markup.
    }
  }

 private:
  // A style sheet in an HTML style element is raw text, where "&lt;" would not be decoded, so it
  // takes the CSS escape. In an svg style the parser does decode entities, so normal escaping
  // applies. Other raw text goes out as it is unless it holds "<"; then it is escaped, which shows
  // as literal entities but opens no tag.
  void text(std::string_view value, bool style, bool raw) {
    if (style) {
      const std::string css = rewrite_css(value, m_context);
      if (raw) {
        append_style_text(m_out, css);
      } else {
        append_escaped(m_out, css, false);
      }
    } else if (raw && value.find('<') == std::string_view::npos) {
      m_out += value;
    } else {
      append_escaped(m_out, value, false);
    }
  }

  std::string& m_out;
  const OfflineRewriteContext& m_context;
};

// Comments and white space may stand before the root element, so the first child is not
// necessarily the one wanted.
const GumboNode* root_element(const GumboNode* document) {
  if (document == nullptr) return nullptr;
  const GumboVector& children = document->v.document.children;
  for (unsigned i = 0; i < children.length; ++i) {
    const auto* child = static_cast<const GumboNode*>(children.data[i]);
    if (is_element(child)) return child;
  }
  return nullptr;
}

// The notice comes from the translated texts, so it is escaped like page text.
std::string stand_in_page() {
  std::string out = "<html><head>";
  out += kOfflineHeadText;
  out += "</head><body><p>";
  append_escaped(out, texts::kOfflinePageNotRewritten.text(), false);
  out += "</p></body></html>";
  return out;
}

}  // namespace

std::string rewrite_offline_page(std::string_view html, const Url& final_url, const OfflineRewriteContext& context) {
  // Has to come before the HtmlDocument is built, since building it is the parse that the check
  // limits.
  if (!html_parse_is_bounded(html)) return stand_in_page();
  HtmlDocument document(html);

  OfflineRewriteContext page_context = context;
  page_context.base = final_url;
  // The search ends at the first base that has an href, even when that href does not resolve; the
  // base then stays final_url and later base elements have no say. A base without an href is
  // passed over.
  document.for_each_element([&](const HtmlElement& element) {
    if (element.name() != "base") return true;
    std::optional<std::string_view> href = element.attribute("href");
    if (!href) return true;
    if (std::optional<Url> base = resolve_link(final_url, *href)) page_context.base = std::move(*base);
    return false;
  });

  std::string out;
  out.reserve(html.size() + kOfflineHeadText.size() + 64);
  // The copy is read in the live page's mode (standards, limited quirks or
  // quirks); a page without a doctype stays without one (quirks).
  if (std::optional<DoctypeToken> doctype = page_doctype(html, document.root())) out += doctype_declaration(*doctype);
  // Without a root element the result is the doctype alone, or an empty string.
  if (const GumboNode* root = root_element(document.root())) PageSerializer(out, page_context).run(root);
  return out;
}

}  // namespace moor::web

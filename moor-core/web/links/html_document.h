#pragma once

// An HTML document parsed by the HTML standard's tree construction (gumbo),
// for the crawl's read-only questions about a page: its links, its declared
// charset, whether it runs scripts.
//
// Crawled pages are hostile: the tree may be millions of elements deep. The
// walk below keeps its own stack, and the tree is released by freeing every
// block the parser allocated rather than by the parser's recursive clean-up.
//
// Threads: one document per thread; parsing is reentrant. Never fails:
// malformed markup is repaired as a browser would.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

struct GumboInternalNode;
struct GumboInternalOutput;

namespace moor::web {

// A byte range of the parsed text.
struct SourceSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  friend bool operator==(const SourceSpan&, const SourceSpan&) = default;
};

// The name an element's start tag gives it in the source, spelled as there:
// the bytes after "<" up to the first tab, line feed, form feed, carriage
// return, space, "/" or ">". Every other byte, a vertical tab or a NUL
// included, is part of the name, as the HTML tokenizer reads it:
// "<base\v href=x>" is an unknown element "base\v", not a base. Empty for an
// element the parser made up or made from an end tag. `element` is an
// element node of a live document. Any thread; never fails.
[[nodiscard]] std::string_view source_tag_name(const GumboInternalNode* element);

// One element seen by the walk. Valid only inside the visitor call.
class HtmlElement {
 public:
  explicit HtmlElement(const GumboInternalNode* node) : m_node(node) {}

  // The lower-case local name ("a", "img"), or an unknown tag's own name as
  // spelled in the source (`source_tag_name`).
  [[nodiscard]] std::string_view name() const;
  // The attribute's value with character references decoded, or nothing.
  [[nodiscard]] std::optional<std::string_view> attribute(std::string_view name) const;
  // Where the attribute's value stands in the source, without its quotes;
  // nothing for an attribute the parser made up.
  [[nodiscard]] std::optional<SourceSpan> attribute_span(std::string_view name) const;
  // Calls `visit(name)` for each attribute, in source order.
  void for_each_attribute_name(const std::function<void(std::string_view)>& visit) const;
  // Calls `visit(text, span)` for each text child, in order (span empty when
  // the parser made the text up).
  void for_each_text_child(const std::function<void(std::string_view, SourceSpan)>& visit) const;

 private:
  const GumboInternalNode* m_node;
};

class HtmlDocument {
 public:
  // Parses `text` (UTF-8; invalid bytes read as U+FFFD). The document keeps
  // pointers into `text`: the caller keeps it alive while the document lives.
  explicit HtmlDocument(std::string_view text);
  ~HtmlDocument();
  HtmlDocument(const HtmlDocument&) = delete;
  HtmlDocument& operator=(const HtmlDocument&) = delete;

  // Visits every element in document order (template contents included).
  // The visitor returns false to stop the walk.
  void for_each_element(const std::function<bool(const HtmlElement&)>& visit) const;

  // The parser's document node, for code that walks the whole tree itself
  // (text and comment nodes included); valid while the document lives.
  [[nodiscard]] const GumboInternalNode* root() const;

 private:
  struct Allocations;
  std::unique_ptr<Allocations> m_allocations;
  GumboInternalOutput* m_output = nullptr;
};

}  // namespace moor::web

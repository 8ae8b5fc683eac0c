#include "moor-core/web/links/html_document.h"

#include <gumbo.h>

#include <cstddef>
#include <cstdlib>
#include <vector>

namespace moor::web {

// Every block the parser holds, so that all of them can be freed without
// walking the tree. Each block starts with a header that links it into a
// list: taking one in or out is the same work wherever the block lies in
// memory (a set of addresses was not, so the same page did different work
// from run to run).
struct HtmlDocument::Allocations {
  struct alignas(std::max_align_t) Header {
    Header* previous;
    Header* next;
  };
  Header live{&live, &live};  // the list's own end; the object never moves

  static void* allocate(void* self, std::size_t size) {
    auto* block = static_cast<Header*>(std::malloc(sizeof(Header) + size));
    if (block == nullptr) std::abort();  // the parser cannot recover from a failed allocation
    Header& end = static_cast<Allocations*>(self)->live;
    block->previous = &end;
    block->next = end.next;
    end.next->previous = block;
    end.next = block;
    return block + 1;
  }
  static void release(void*, void* memory) {
    if (memory == nullptr) return;
    Header* block = static_cast<Header*>(memory) - 1;
    block->previous->next = block->next;
    block->next->previous = block->previous;
    std::free(block);
  }
  ~Allocations() {
    for (Header* block = live.next; block != &live;) {
      Header* next = block->next;
      std::free(block);
      block = next;
    }
  }
};

namespace {

const GumboAttribute* find_attribute(const GumboNode* node, std::string_view name) {
  const GumboVector& attributes = node->v.element.attributes;
  for (unsigned i = 0; i < attributes.length; ++i) {
    const auto* attribute = static_cast<const GumboAttribute*>(attributes.data[i]);
    if (name == attribute->name) return attribute;
  }
  return nullptr;
}

const GumboVector* children_of(const GumboNode* node) {
  switch (node->type) {
    case GUMBO_NODE_DOCUMENT: return &node->v.document.children;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: return &node->v.element.children;
    default: return nullptr;
  }
}

}  // namespace

// Not gumbo_tag_from_original_text: it stops at any C white space, a
// vertical tab included, so "<script\v>" would read as a script.
std::string_view source_tag_name(const GumboNode* element) {
  const GumboStringPiece original = element->v.element.original_tag;
  const std::string_view tag = original.data != nullptr ? std::string_view(original.data, original.length) : "";
  if (!tag.starts_with('<')) return {};
  return tag.substr(1, tag.find_first_of("\t\n\f\r />", 1) - 1);
}

std::string_view HtmlElement::name() const {
  const GumboElement& element = m_node->v.element;
  if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
  // An unknown tag keeps its own spelling in the source.
  return source_tag_name(m_node);
}

std::optional<std::string_view> HtmlElement::attribute(std::string_view name) const {
  const GumboAttribute* attribute = find_attribute(m_node, name);
  if (attribute == nullptr) return std::nullopt;
  return std::string_view(attribute->value);
}

std::optional<SourceSpan> HtmlElement::attribute_span(std::string_view name) const {
  const GumboAttribute* attribute = find_attribute(m_node, name);
  if (attribute == nullptr || attribute->original_value.data == nullptr) return std::nullopt;
  // An attribute without a value ("href" or "href=" before ">") has its name
  // as its original value and value positions the parser never set.
  if (attribute->original_value.data == attribute->original_name.data) return std::nullopt;
  std::size_t begin = attribute->value_start.offset;
  std::size_t end = attribute->value_end.offset;
  std::string_view raw(attribute->original_value.data, attribute->original_value.length);
  if (end < begin || end - begin != raw.size()) return std::nullopt;
  if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) {
    ++begin;
    if (end > begin) --end;
  }
  return SourceSpan{begin, end};
}

void HtmlElement::for_each_attribute_name(const std::function<void(std::string_view)>& visit) const {
  const GumboVector& attributes = m_node->v.element.attributes;
  for (unsigned i = 0; i < attributes.length; ++i) {
    visit(static_cast<const GumboAttribute*>(attributes.data[i])->name);
  }
}

void HtmlElement::for_each_text_child(const std::function<void(std::string_view, SourceSpan)>& visit) const {
  const GumboVector& children = m_node->v.element.children;
  for (unsigned i = 0; i < children.length; ++i) {
    const auto* child = static_cast<const GumboNode*>(children.data[i]);
    if (child->type != GUMBO_NODE_TEXT && child->type != GUMBO_NODE_WHITESPACE && child->type != GUMBO_NODE_CDATA) {
      continue;
    }
    const GumboText& text = child->v.text;
    SourceSpan span;
    if (text.original_text.data != nullptr) {
      span.begin = text.start_pos.offset;
      span.end = span.begin + text.original_text.length;
    }
    visit(text.text, span);
  }
}

HtmlDocument::HtmlDocument(std::string_view text) : m_allocations(std::make_unique<Allocations>()) {
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &Allocations::allocate;
  options.deallocator = &Allocations::release;
  options.userdata = m_allocations.get();
  options.max_errors = 0;  // the parse errors themselves are of no use here
  m_output = gumbo_parse_with_options(&options, text.data(), text.size());
}

// The parser's own clean-up recurses once per tree level; the allocation set
// frees the same blocks without recursion.
HtmlDocument::~HtmlDocument() = default;

const GumboNode* HtmlDocument::root() const { return m_output == nullptr ? nullptr : m_output->document; }

void HtmlDocument::for_each_element(const std::function<bool(const HtmlElement&)>& visit) const {
  if (m_output == nullptr) return;
  // Pre-order walk with an explicit stack of (node, next child index).
  std::vector<std::pair<const GumboNode*, unsigned>> stack;
  stack.emplace_back(m_output->document, 0);
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    const GumboVector* children = children_of(node);
    if (children == nullptr || next >= children->length) {
      stack.pop_back();
      continue;
    }
    const auto* child = static_cast<const GumboNode*>(children->data[next++]);
    if (child->type == GUMBO_NODE_ELEMENT || child->type == GUMBO_NODE_TEMPLATE) {
      if (!visit(HtmlElement(child))) return;
      stack.emplace_back(child, 0);
    }
  }
}

}  // namespace moor::web

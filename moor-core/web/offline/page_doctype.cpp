#include "moor-core/web/offline/page_doctype.h"

#include <gumbo.h>

#include <string>

#include "moor-core/web/white_space.h"

namespace moor::web {

namespace {

constexpr std::string_view kDoctypeKeyword = "<!DOCTYPE";

bool is_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool starts_with_keyword(std::string_view text) {
  return text.size() >= kDoctypeKeyword.size() &&
         equals_ascii_nocase(text.substr(0, kDoctypeKeyword.size()), kDoctypeKeyword);
}

// Where the declaration begins: before it the parser takes only white space
// and comments, and each comment it took is a child of the document with its
// place in the source.
std::optional<std::size_t> declaration_start(std::string_view html, const GumboVector& children) {
  std::size_t at = 0;
  unsigned next_child = 0;
  for (;;) {
    while (at < html.size() && is_space(html[at])) ++at;
    if (starts_with_keyword(html.substr(at))) return at;
    const GumboNode* comment = nullptr;
    while (next_child < children.length && comment == nullptr) {
      const auto* child = static_cast<const GumboNode*>(children.data[next_child++]);
      if (child->type == GUMBO_NODE_COMMENT) comment = child;
    }
    if (comment == nullptr || comment->v.text.start_pos.offset != at) return std::nullopt;
    at += comment->v.text.original_text.length;
  }
}

// The parser's own fields, for a page whose declaration is not where it
// should be: an empty identifier counts as none, and the force-quirks flag
// is what the parser's mode holds beyond the fields' own.
DoctypeToken parsed_fields(const GumboDocument& document) {
  auto field = [](const char* text) {
    return text == nullptr || *text == '\0' ? std::nullopt : std::optional<std::string>(text);
  };
  DoctypeToken token{field(document.name), field(document.public_identifier), field(document.system_identifier),
                     false};
  token.force_quirks =
      document.doc_type_quirks_mode == GUMBO_DOCTYPE_QUIRKS && document_mode(token) != DocumentMode::Quirks;
  return token;
}

}  // namespace

std::optional<DoctypeToken> page_doctype(std::string_view html, const GumboInternalNode* document) {
  if (document == nullptr || document->type != GUMBO_NODE_DOCUMENT) return std::nullopt;
  const GumboDocument& parsed = document->v.document;
  if (!parsed.has_doctype) return std::nullopt;
  if (std::optional<std::size_t> start = declaration_start(html, parsed.children)) {
    return read_doctype_token(html.substr(*start + kDoctypeKeyword.size()));
  }
  return parsed_fields(parsed);
}

}  // namespace moor::web

#pragma once

// The DOCTYPE token of a parsed page. The parser keeps the declaration's name
// and identifiers, but neither its force-quirks flag nor whether an empty
// identifier was written, and both can decide the page's mode: so the token
// is read again from the source, where the parser found it (after white space
// and the comments it put before the root element).
//
// Pure; any thread.

#include <optional>
#include <string_view>

#include "moor-core/web/document_type.h"

struct GumboInternalNode;

namespace moor::web {

// The token of the page `html` whose parsed document node is `document`
// (HtmlDocument::root() of the same text), or none when the page has no
// doctype (the parser saw other content first).
[[nodiscard]] std::optional<DoctypeToken> page_doctype(std::string_view html, const GumboInternalNode* document);

}  // namespace moor::web

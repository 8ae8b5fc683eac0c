#pragma once

// One HTML page rewritten for the offline copy. The page is parsed by the
// HTML standard's tree construction; its doctype, when it had one, is written
// back from its DOCTYPE token (doctype_declaration: "<!DOCTYPE html>" for an
// HTML5 one; the same mode, standards, limited quirks or quirks, as the live
// page's), and its root element is serialised anew (so the output always has
// a head), and while it is serialised:
//   - the head gets kOfflineHeadText (UTF-8 declaration and a strict Content
//     Security Policy) at the start of its content;
//   - script, base, iframe, object, embed, meta[http-equiv] and meta[charset]
//     elements are left out with all their content;
//   - href, xlink:href, src, poster, background, srcset, imagesrcset and style
//     attributes are rewritten by resolve_offline_link / rewrite_css, and
//     ping, action, formaction and manifest are removed;
//   - the text of style elements goes through rewrite_css.
// Comments are left out. Attribute values escape &, ", <, > and U+00A0, so
// that no value can close an element that a browser reads as raw text.
//
// A page whose parse would not be bounded (html_parse_is_bounded) is not
// parsed: the result is a stand-in page with the head text and a notice that
// the original file is kept in the "original" folder.
//
// Pure; any thread.

#include <string>
#include <string_view>

#include "moor-core/url/url.h"
#include "moor-core/web/offline/offline_links.h"

namespace moor::web {

// Prepended to every page's head (285 bytes).
inline constexpr std::string_view kOfflineHeadText =
    "<meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
    "img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; media-src 'self'; "
    "script-src 'none'; frame-src 'none'; connect-src 'none'; form-action 'none'; base-uri 'none'\">";

// The rewritten page (UTF-8). `context.base` is ignored: references resolve
// against the page's effective base, the target of its first base element
// with an href when that resolves (resolve_link), else `final_url`.
[[nodiscard]] std::string rewrite_offline_page(std::string_view html, const Url& final_url,
                                               const OfflineRewriteContext& context);

}  // namespace moor::web

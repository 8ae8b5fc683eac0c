// The offline rewriter over arbitrary pages: it must not crash, and a
// browser reading the rewritten page back must find no element that runs or
// loads anything on its own (script, base, iframe, object, embed, a meta
// http-equiv other than the copy's own policy), and the page's own DOCTYPE
// token (so its mode). The token read from a page must hold the fields the
// parser found, and the parser's quirks or limited-quirks mode. Segment
// names must stay safe file names.
#include <gumbo.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "moor-core/web/links/body_decoding.h"
#include "moor-core/web/links/html_document.h"
#include "moor-core/web/offline/html_parse_bound.h"
#include "moor-core/web/offline/offline_link_map.h"
#include "moor-core/web/offline/offline_links.h"
#include "moor-core/web/offline/offline_page_rewriter.h"
#include "moor-core/web/offline/offline_paths.h"
#include "moor-core/web/offline/page_doctype.h"

namespace {

const std::vector<moor::crawl::Resource>& resources() {
  static const std::vector<moor::crawl::Resource> list = [] {
    std::vector<moor::crawl::Resource> out(3);
    out[0].url = out[0].final_url = "https://example.org/dir/page.html";
    out[0].offline_path = "offline/dir/page.html";
    out[0].content_type = "text/html";
    out[1].url = out[1].final_url = "https://example.org/a.png";
    out[1].offline_path = "offline/a.png";
    out[1].content_type = "image/png";
    out[2].url = out[2].final_url = "https://example.org/s.css";
    out[2].offline_path = "offline/s.css";
    out[2].content_type = "text/css";
    return out;
  }();
  return list;
}

// `text` (valid UTF-8) as the parser keeps it: besides NUL, which the
// tokenizer itself replaces, it replaces control characters and
// noncharacters by U+FFFD, which a browser keeps (neither ever decides a
// mode).
std::string as_parser_keeps(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    const bool replaced = (code >= 0x1 && code <= 0x8) || code == 0xB || (code >= 0xE && code <= 0x1F) ||
                          (code >= 0x7F && code <= 0x9F) || (code >= 0xFDD0 && code <= 0xFDEF) ||
                          (code & 0xFFFE) == 0xFFFE;
    out += replaced ? std::string_view("\xEF\xBF\xBD") : text.substr(i, length);
    i += length;
  }
  return out;
}

// The token agrees with the parser's fields (an absent one reads as empty
// there) and with the modes the parser does detect.
std::optional<moor::web::DoctypeToken> checked_doctype(std::string_view html,
                                                       const moor::web::HtmlDocument& document) {
  std::optional<moor::web::DoctypeToken> token = moor::web::page_doctype(html, document.root());
  const GumboDocument& parsed = document.root()->v.document;
  if (token.has_value() != parsed.has_doctype) std::abort();
  if (!token) return token;
  auto field = [](const char* text) { return std::string_view(text == nullptr ? "" : text); };
  if (as_parser_keeps(token->name.value_or("")) != field(parsed.name) ||
      as_parser_keeps(token->public_id.value_or("")) != field(parsed.public_identifier) ||
      as_parser_keeps(token->system_id.value_or("")) != field(parsed.system_identifier)) {
    std::abort();
  }
  const moor::web::DocumentMode mode = moor::web::document_mode(token);
  if (parsed.doc_type_quirks_mode == GUMBO_DOCTYPE_QUIRKS && mode != moor::web::DocumentMode::Quirks) std::abort();
  if (parsed.doc_type_quirks_mode == GUMBO_DOCTYPE_LIMITED_QUIRKS && mode != moor::web::DocumentMode::LimitedQuirks) {
    std::abort();
  }
  return token;
}

void check_segment(std::string_view raw) {
  const std::string name = moor::web::sanitize_path_segment(raw);
  if (name.empty() || name == "." || name == ".." || name.size() > 65 ||
      name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static const moor::Url page = MUST(moor::Url::parse("https://example.org/dir/page.html"));
  static const moor::web::OfflineLinkMap map = moor::web::build_offline_link_map(resources());
  const moor::web::OfflineRewriteContext context{
      page, moor::web::offline_placeholder_url("offline/dir/page.html"), {}, &map};

  check_segment(bytes.substr(0, 200));
  (void)moor::web::rewrite_css(bytes, context);

  const std::string text = moor::web::decode_body(bytes, "text/html");
  const std::string output = moor::web::rewrite_offline_page(text, page, context);
  if (!moor::web::html_parse_is_bounded(output)) return 0;
  moor::web::HtmlDocument document(output);
  if (moor::web::html_parse_is_bounded(text)) {
    const moor::web::HtmlDocument source(text);
    if (checked_doctype(text, source) != checked_doctype(output, document)) std::abort();
  }
  int policies = 0;
  document.for_each_element([&](const moor::web::HtmlElement& element) {
    const std::string_view name = element.name();
    if (name == "script" || name == "base" || name == "iframe" || name == "object" || name == "embed") std::abort();
    if (name == "meta" && element.attribute("http-equiv")) ++policies;
    return true;
  });
  if (policies > 1) std::abort();
  return 0;
}

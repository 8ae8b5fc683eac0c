/*
 * Builds the entry page as one string, then hands it to OfflineFolder to be written as a new file.
 * Link targets are computed between placeholder URLs, so they are relative to the index page and
 * already in URL form before they are escaped for HTML.
 */
#include "moor-core/web/offline/offline_index_page.h"

#include "moor-core/texts/web_texts.h"
#include "moor-core/web/offline/offline_link_map.h"
#include "moor-core/web/offline/offline_paths.h"
#include "moor-core/web/scope/content_type.h"

namespace moor::web {
namespace {

// `link` selects the rules for a double-quoted attribute value, otherwise those for element text
// apply. Working character by character keeps the added "&" from being escaped again: "a&b"
// becomes "a&amp;b".
void append_replacing(std::string& out, std::string_view text, bool link) {
  for (char ch : text) {
    if (ch == '&') {
      out += "&amp;";
    } else if (link && ch == '"') {
      out += "&quot;";
    } else if (!link && ch == '<') {
      out += "&lt;";
    } else if (!link && ch == '>') {
      out += "&gt;";
    } else {
      out += ch;
    }
  }
}

}  // namespace

std::string offline_index_page(std::span<const crawl::Resource> resources) {
  const std::string_view title = texts::kOfflinePages.text();
  // The policy precedes all other content, so it covers the whole page; following a link is still
  // possible under it.
  std::string page =
      "<!doctype html><meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\" "
      "content=\"default-src 'none'; base-uri 'none'\"><title>";
  page += title;
  page += "</title><h1>";
  page += title;
  page += "</h1><ul>";
  const Url index = offline_placeholder_url(kOfflineIndexPath);
  for (std::size_t i = 0; i < resources.size(); ++i) {
    const crawl::Resource& resource = resources[i];
    if (i > 0 && !is_html_content_type(resource.content_type)) continue;
    page += "<li><a href=\"";
    append_replacing(page, relative_offline_reference(index, offline_placeholder_url(resource.offline_path)), true);
    page += "\">";
    append_replacing(page, resource.url, false);
    page += "</a></li>";
  }
  page += "</ul>";
  return page;
}

Result<void> write_offline_index_page(OfflineFolder& folder, std::span<const crawl::Resource> resources) {
  return folder.write_new(kOfflineIndexPath, offline_index_page(resources));
}

}  // namespace moor::web

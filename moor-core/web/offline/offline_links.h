#pragma once

// How one reference of a page or style sheet is rewritten for the offline
// copy: to a relative link to the crawled resource's offline file, to the
// site's absolute URL for a page the copy does not hold, or removed.
//
// Pure computation; any thread. Never fails: a reference that cannot be
// resolved is kept, replaced or removed by the rules below.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "moor-core/records/crawl_store.h"
#include "moor-core/url/url.h"
#include "moor-core/web/offline/offline_link_map.h"

namespace moor::web {

// What every reference of one file is rewritten against.
struct OfflineRewriteContext {
  Url base;  // the page's effective base (its final URL, or its first base href)
  Url page;  // the placeholder URL of the file being written
  // The browser's requests while rendering the page; empty when not rendered.
  std::span<const crawl::BrowserRequest> requests;
  const OfflineLinkMap* map = nullptr;
};

// The text to write for reference `text`, or nothing (remove it). A bare
// fragment and a "data:" text stay as they are. A crawled target gives its
// relative path (its file name when it is the page itself), with the link's
// fragment; a Page link that is not crawled gives the site's absolute URL
// (tracking parameters dropped, fragment kept), or "#" when it is no crawlable
// URL at all; any other kind that is not crawled gives nothing.
[[nodiscard]] std::optional<std::string> resolve_offline_link(const OfflineRewriteContext& context,
                                                              std::string_view text, LinkKind kind);

// The style sheet with every url(...) and @import reference rewritten:
// imports as `@import "NEW"` (kind Style), others as `url("NEW")` (kind
// StyleAsset); a reference the copy does not hold becomes "data:,"; a double
// quote in NEW is written as "%22". Text outside the references is kept.
[[nodiscard]] std::string rewrite_css(std::string_view css, const OfflineRewriteContext& context);

}  // namespace moor::web

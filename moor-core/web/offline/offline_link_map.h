#pragma once

// The lookup from a link's absolute URL to the crawled resource (and so the
// offline file) it names, and the placeholder URLs that give every offline
// path a URL: relative links between offline files are computed between
// placeholder URLs, never from file-system paths.
//
// Pure computation; any thread. A map borrows the resources it was built
// from (they must outlive it) and is read-only after it is built.

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "moor-core/records/crawl_report.h"
#include "moor-core/records/crawl_store.h"
#include "moor-core/url/url.h"

namespace moor::web {

// The kind of a reference, chosen from the element, attribute or style-sheet
// construct that makes it; it picks the variant of a URL that suits it.
enum class LinkKind : std::uint8_t {
  Page,        // href of a and area
  Image,       // img/image/input references, icons, srcset candidates, background, poster
  Style,       // style sheet links, @import
  Media,       // src of audio, video, track, source
  StyleAsset,  // url(...) inside CSS that is not an import
  Other,
};

// The placeholder base: a host under a reserved top-level domain that never
// resolves; placeholder URLs never leave the program.
inline constexpr std::string_view kOfflinePlaceholderBase = "https://offline.invalid/";

// The placeholder base with each "/"-separated part of `offline_path` appended
// as one percent-encoded path segment ("offline/a b/c.html" gives the path
// "/offline/a%20b/c.html"). Never fails.
[[nodiscard]] Url offline_placeholder_url(std::string_view offline_path);

struct OfflineTarget {
  const crawl::Resource* resource = nullptr;
  Url placeholder;
};

struct OfflineLinkMap {
  // URL text → the targets carrying it, in insertion order. Keys view the
  // resources' own strings.
  std::unordered_map<std::string_view, std::vector<OfflineTarget>> targets;
};

// Every resource under its url, its final_url (when different) and each alias.
[[nodiscard]] OfflineLinkMap build_offline_link_map(std::span<const crawl::Resource> resources);

// The target for `link` (already resolved, without fragment; compared by
// exact text), or null. Page and Other take the variant fetched without
// request headers, else the first. Image, Style, Media and StyleAsset prefer
// the variant the browser loaded for this page with a fitting destination
// (`requests`: the page's captured requests, empty when not rendered), then
// one whose content type fits, then one without request headers, then the
// only one.
[[nodiscard]] const OfflineTarget* find_offline_target(const OfflineLinkMap& map, const Url& link, LinkKind kind,
                                                       std::span<const crawl::BrowserRequest> requests);

// The relative reference from placeholder `page` to placeholder `target`
// ("../../img/x.png", a bare file name in the same folder, "" for the page
// itself). Both are placeholder URLs (same origin, no query or fragment).
[[nodiscard]] std::string relative_offline_reference(const Url& page, const Url& target);

}  // namespace moor::web

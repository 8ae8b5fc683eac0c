/*
 * Indexes crawled resources by URL text and answers which offline file a link should lead to.
 * build_offline_link_map lists each resource under its names, so one URL can have several
 * variants; find_offline_target then chooses among them by the kind of link. The chosen target
 * carries a placeholder URL, and relative_offline_reference turns two such URLs into the text of a
 * link. Targets and keys point into the caller's resources, so those must neither move nor change
 * while the map is in use.
 */
#include "moor-core/web/offline/offline_link_map.h"

#include <string>

#include "moor-core/web/scope/content_type.h"

namespace moor::web {
namespace {

using crawl::RequestDestination;

// Page and Other do not reach the default from find_offline_target, which settles them before it
// looks at requests.
bool destination_fits(RequestDestination destination, LinkKind kind) {
  switch (kind) {
    case LinkKind::Image: return destination == RequestDestination::Image;
    case LinkKind::Style: return destination == RequestDestination::Style;
    case LinkKind::Media: return destination == RequestDestination::Media;
    case LinkKind::StyleAsset:
      return destination == RequestDestination::Image || destination == RequestDestination::Font ||
             destination == RequestDestination::Media;
    default: return true;
  }
}

bool content_type_fits(std::string_view content_type, LinkKind kind) {
  const std::string media = media_type_lower(content_type);
  // `type` is the part before the slash, "image" for "image/png", or the whole text when there is
  // no slash. It views `media`, so that string has to stay alive beside it; taking substr of the
  // string itself would leave a view of a temporary.
  const std::string_view type = std::string_view(media).substr(0, media.find('/'));
  switch (kind) {
    case LinkKind::Image: return type == "image";
    case LinkKind::Style: return media == "text/css";
    // text/vtt is the caption format a track element loads, so it counts as media despite its
    // "text" type.
    case LinkKind::Media: return type == "audio" || type == "video" || media == "text/vtt";
    case LinkKind::StyleAsset:
      return type == "font" || type == "image" || type == "audio" || type == "video" ||
             media.starts_with("application/font-") || media.starts_with("application/x-font-") ||
             media == "application/vnd.ms-fontobject";
    default: return true;
  }
}

// Gives the earliest match in insertion order. The pointer leads into the map's own list and lasts
// as long as that list is unchanged.
const OfflineTarget* first_without_headers(const std::vector<OfflineTarget>& list) {
  for (const OfflineTarget& target : list) {
    if (target.resource->request_headers.empty()) return &target;
  }
  return nullptr;
}

}  // namespace

Url offline_placeholder_url(std::string_view offline_path) {
  Url url = Url::parse(kOfflinePlaceholderBase).value();
  std::size_t start = 0;
  while (start <= offline_path.size()) {
    std::size_t end = offline_path.find('/', start);
    if (end == std::string_view::npos) end = offline_path.size();
    // Added part by part so that a "?" or "#" in a file name is encoded into the path instead of
    // starting a query or fragment.
    url.push_path_segment(offline_path.substr(start, end - start));
    start = end + 1;
  }
  return url;
}

OfflineLinkMap build_offline_link_map(std::span<const crawl::Resource> resources) {
  OfflineLinkMap map;
  // Must stay a reference: the target's pointer and the map's string_view keys would dangle if
  // they were taken from a loop copy.
  for (const crawl::Resource& resource : resources) {
    OfflineTarget target{&resource, offline_placeholder_url(resource.offline_path)};
    map.targets[resource.url].push_back(target);
    // Without this test an ordinary resource would be listed twice under one key, and the
    // single-target rule at the end of find_offline_target would no longer apply to it.
    if (resource.final_url != resource.url) map.targets[resource.final_url].push_back(target);
    for (const std::string& alias : resource.aliases) map.targets[alias].push_back(target);
  }
  return map;
}

const OfflineTarget* find_offline_target(const OfflineLinkMap& map, const Url& link, LinkKind kind,
                                         std::span<const crawl::BrowserRequest> requests) {
  auto found = map.targets.find(link.as_string());
  if (found == map.targets.end() || found->second.empty()) return nullptr;
  const std::vector<OfflineTarget>& list = found->second;

  // A known URL gives a target here whatever its content type, since the first entry is the last
  // resort.
  if (kind == LinkKind::Page || kind == LinkKind::Other) {
    const OfflineTarget* plain = first_without_headers(list);
    return plain != nullptr ? plain : &list.front();
  }
  // A request counts when its URL text and destination fit, and it selects a target with equal
  // request headers. If none has them, the next request is tried, and after the last one the
  // content type decides.
  for (const crawl::BrowserRequest& request : requests) {
    if (request.url.as_string() != link.as_string() || !destination_fits(request.destination, kind)) continue;
    for (const OfflineTarget& target : list) {
      if (target.resource->request_headers == request.headers) return &target;
    }
  }
  for (const OfflineTarget& target : list) {
    if (content_type_fits(target.resource->content_type, kind)) return &target;
  }
  if (const OfflineTarget* plain = first_without_headers(list)) return plain;
  // Several variants that all carry request headers, with none fitting, give null, so the caller
  // treats the link as not in the copy instead of picking one blindly.
  return list.size() == 1 ? &list.front() : nullptr;
}

// Drops the folders both paths share, climbs out of the rest of `page`, then descends to `target`.
// From "/offline/a/b/page.html" to "/offline/img/x.png" the folders are "", "offline", "a", "b"
// and "", "offline", "img"; two are shared, so the pieces are "..", "..", "img" and the result is
// "../../img/x.png".
std::string relative_offline_reference(const Url& page, const Url& target) {
  auto split = [](std::string_view path, std::vector<std::string_view>& folders) {
    const std::size_t slash = path.rfind('/');
    std::string_view folder = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t start = 0;
    while (start <= folder.size()) {
      std::size_t end = folder.find('/', start);
      if (end == std::string_view::npos) end = folder.size();
      folders.push_back(folder.substr(start, end - start));
      start = end + 1;
    }
    return file;
  };
  std::vector<std::string_view> from;
  std::vector<std::string_view> to;
  const std::string_view from_file = split(page.path(), from);
  const std::string_view to_file = split(target.path(), to);

  std::size_t common = 0;
  while (common < from.size() && common < to.size() && from[common] == to[common]) ++common;
  std::vector<std::string_view> pieces;
  for (std::size_t i = common; i < from.size() && !from[i].empty(); ++i) pieces.emplace_back("..");
  for (std::size_t i = common; i < to.size(); ++i) pieces.push_back(to[i]);

  std::string out;
  const bool wrote = !pieces.empty();
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += '/';
    out += pieces[i];
  }
  // Nothing is written when folder and file name are both equal, which callers see as "the page
  // itself". Once a folder piece is written, the file name follows even if both files have the
  // same name.
  if (wrote || from_file != to_file) {
    if (wrote) out += '/';
    out += to_file.empty() ? std::string_view("/") : to_file;
  }
  return out;
}

}  // namespace moor::web

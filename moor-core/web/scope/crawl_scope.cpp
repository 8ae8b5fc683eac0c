/*
 * Decides which URLs belong to a crawl and which responses pass its type filter. build_crawl_scope
 * fixes the section roots and CDN origins, and scope_refusal then tests each URL by role in a
 * fixed order, where the first failed test names the reason. Once the start page is fetched,
 * settle_scope_site replaces the site, so later origin tests compare with the final URL. The
 * section roots stay as they were built.
 */
#include "moor-core/web/scope/crawl_scope.h"

#include "moor-core/texts/web_texts.h"
#include "moor-core/url/percent_encoding.h"
#include "moor-core/web/scope/content_type.h"
#include "moor-core/web/scope/http_lists.h"
#include "moor-core/web/scope/utf8_lossy.h"
#include "moor-core/web/start_url.h"
#include "moor-core/web/white_space.h"

namespace moor::web {
namespace {

using crawl::ResourceRole;

// The dot is part of the match, so "wwwexample.org" stays whole, and only one leading label is
// removed.
std::string_view without_www(std::string_view host) {
  if (host.starts_with("www.")) host.remove_prefix(4);
  return host;
}

bool is_site_role_origin(const CrawlScope& scope, const Url& url) {
  if (same_origin(url, scope.site)) return true;
  for (const Url& cdn : scope.cdn_origins) {
    if (same_origin(url, cdn)) return true;
  }
  return false;
}

// Percent-decoded, with invalid UTF-8 replaced, so that a prefix and a path
// compare as the same text whatever their escapes.
std::string decoded_path_text(std::string_view text) { return utf8_lossy(url::percent_decode(text)); }

}  // namespace

bool same_origin(const Url& a, const Url& b) {
  return a.scheme() == b.scheme() && a.host() == b.host() && a.port_or_default() == b.port_or_default();
}

// The relation has a direction: http on 80 may move to https on 443, but the reverse fails even
// when the ports agree.
bool same_site(const Url& site, const Url& url) {
  if (without_www(site.host()) != without_www(url.host())) return false;
  if (site.scheme() == "https" && url.scheme() == "http") return false;
  if (site.port_or_default() == url.port_or_default()) return true;
  return site.scheme() == "http" && site.port_or_default() == 80 && url.scheme() == "https" &&
         url.port_or_default() == 443;
}

Result<CrawlScope> build_crawl_scope(const Url& start, std::shared_ptr<const HttpOptions> options) {
  CrawlScope scope;
  scope.starts.push_back(start);
  for (const std::string& text : options->additional_urls) {
    Url url = TRY(parse_start_url(text));
    // Compared with start because scope.site is not assigned until after the loop.
    if (!same_site(start, url)) return Error(texts::kAdditionalStartUrlMustBelongToSameSite);
    bool known = false;
    for (const Url& s : scope.starts) known = known || s.href() == url.href();
    if (!known) scope.starts.push_back(std::move(url));
  }
  // The CDN list must be read before options is moved into the scope below.
  scope.cdn_origins = TRY(parse_cdn_origins(options->cdn_origins));
  scope.site = start;
  scope.options = std::move(options);
  scope.settled = false;
  return scope;
}

std::string scope_refusal_text(ScopeRefusal refusal) {
  switch (refusal) {
    case ScopeRefusal::OutsideSite: return texts::kBlockedLinkOutsideSite.str();
    case ScopeRefusal::HttpsToHttp: return texts::kBlockedRedirectFromHttpsToHttp.str();
    case ScopeRefusal::OutsideSection: return texts::kBlockedRequestOutsideSiteSection.str();
    case ScopeRefusal::PathFilter: break;
  }
  return texts::kUrlIsExcludedByPathFilter.str();
}

std::optional<std::string> check_scope(const CrawlScope& scope, const Url& url, ResourceRole role) {
  const std::optional<ScopeRefusal> refusal = scope_refusal(scope, url, role);
  if (!refusal) return std::nullopt;
  return scope_refusal_text(*refusal);
}

std::optional<ScopeRefusal> scope_refusal(const CrawlScope& scope, const Url& url, ResourceRole role) {
  // A start URL may move between the www and plain host or up to https. Assets and runtime
  // requests may also use a CDN origin, and the other roles need the exact origin of the site.
  bool site_ok = role == ResourceRole::Start                                      ? same_site(scope.site, url)
                 : (role == ResourceRole::Asset || role == ResourceRole::Runtime) ? is_site_role_origin(scope, url)
                                                                                  : same_origin(url, scope.site);
  if (!site_ok) return ScopeRefusal::OutsideSite;
  // Only an http CDN under an https site gets this far; for the other roles the site test has
  // already refused http.
  if (scope.site.scheme() == "https" && url.scheme() == "http") return ScopeRefusal::HttpsToHttp;
  if (role == ResourceRole::Sitemap || role == ResourceRole::Robots) return std::nullopt;

  const HttpOptions& options = *scope.options;
  // CDN URLs skip the section test because their paths are unrelated to the site's sections. A
  // start URL is tested even when its origin differs from the site's, as it may after a www or
  // https redirect.
  if (options.restrict_to_section && (role == ResourceRole::Start || same_origin(url, scope.site))) {
    bool inside = false;
    for (const Url& start : scope.starts) inside = inside || path_in_section(start.path(), url.path());
    if (!inside) return ScopeRefusal::OutsideSection;
  }
  // Exclusion runs before inclusion, so a path on both lists is refused. It also covers CDN URLs.
  for (const std::string& prefix : options.exclude_paths) {
    if (path_in_section(prefix, url.path())) return ScopeRefusal::PathFilter;
  }
  // Only pages need an include match; assets and seeds elsewhere remain allowed.
  if (role == ResourceRole::Page && !options.include_paths.empty()) {
    bool included = false;
    for (const std::string& prefix : options.include_paths)
      included = included || path_in_section(prefix, url.path());
    if (!included) return ScopeRefusal::PathFilter;
  }
  return std::nullopt;
}

bool path_in_section(std::string_view prefix_text, std::string_view path_text) {
  std::string prefix = decoded_path_text(prefix_text);
  std::string path = decoded_path_text(path_text);
  if (path == prefix) return true;
  if (path.size() < prefix.size() || !path.starts_with(prefix)) return false;
  // Equal texts have already returned, so the path is longer than the prefix and the index is in
  // range. With "/docs", byte 5 of "/docs/a" is "/" and matches, while byte 5 of "/docsx" is "x"
  // and does not.
  return (!prefix.empty() && prefix.back() == '/') || path[prefix.size()] == '/';
}

void settle_scope_site(CrawlScope& scope, Url final_url) {
  scope.site = std::move(final_url);
  scope.settled = true;
}

bool robots_hop_allowed(const CrawlScope& scope, const Url& requested, const Url& hop) {
  if (same_origin(hop, requested)) return true;
  // Before settling, the start page may itself still redirect to www or https, so robots.txt may
  // do the same. Afterwards only the first rule applies.
  return !scope.settled && same_site(scope.site, requested) && same_site(scope.site, hop);
}

Result<Url> rebase_start_url(const Url& site, const Url& additional) {
  if (additional.scheme() == "https" && site.scheme() != "https") {
    return Error(texts::kBlockedRedirectFromHttpsToHttp);
  }
  // A path that begins with "//" would read as a host: "/." keeps it a path.
  std::string reference = additional.path().starts_with("//") ? "/." : "";
  reference += additional.path();
  if (auto query = additional.query()) {
    reference += '?';
    reference += *query;
  }
  Result<Url> rebased = Url::parse(reference, site);
  // Resolving a reference can normalize it, so the result counts only if path and query came
  // through unchanged. The fragment is dropped because it was never added to the reference.
  if (!rebased || rebased->path() != additional.path() || rebased->query() != additional.query()) {
    return Error(texts::kEnterCompleteUrl);
  }
  return std::move(*rebased);
}

bool resource_type_allowed(const CrawlScope& scope, std::string_view content_type) {
  const std::vector<std::string>& types = scope.options->resource_types;
  if (types.empty()) return true;
  std::string_view media = media_type(content_type);
  std::size_t slash = media.find('/');
  for (const std::string& entry : types) {
    if (equals_ascii_nocase(entry, media)) return true;
    if (slash != std::string_view::npos && entry.size() >= 2 && std::string_view(entry).ends_with("/*") &&
        equals_ascii_nocase(std::string_view(entry).substr(0, entry.size() - 2), media.substr(0, slash))) {
      return true;
    }
  }
  return false;
}

}  // namespace moor::web

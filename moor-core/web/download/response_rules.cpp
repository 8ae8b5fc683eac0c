/*
 * Decides whether the crawl takes a response, from its content type, its URLs, the role of the
 * resource and whether a page slot is free. For a stored body, a refusal travels inside the
 * FetchedResource, while an oversized body makes the call itself fail. Separate helpers select the
 * response headers to keep for the browser and read a completed body back from the workspace as
 * text.
 */
#include "moor-core/web/download/response_rules.h"

#include <array>

#include "moor-core/texts/web_texts.h"
#include "moor-core/web/persistence/body_store.h"
#include "moor-core/web/persistence/workspace_files.h"
#include "moor-core/web/scope/content_type.h"

namespace moor::web {
namespace {

using crawl::ResourceRole;

// Names are compared exactly, so they must be in lower case, as the HTTP client delivers them.
constexpr std::array<std::string_view, 4> kKeptNames = {"content-security-policy", "access-control-allow-origin",
                                                        "access-control-allow-credentials",
                                                        "cross-origin-resource-policy"};

bool is_visible_text(std::string_view value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

}  // namespace

std::string default_content_type(const std::optional<std::string>& content_type) {
  return content_type.value_or(std::string(kDefaultContentType));
}

std::uint64_t body_size_limit(std::uint64_t limit, std::string_view content_type) {
  // HTML and CSS get the smaller of both limits, so a caller's limit below kHtmlCssLimit still
  // holds.
  if (is_html_content_type(content_type) || is_css_content_type(content_type)) return std::min(limit, kHtmlCssLimit);
  return limit;
}

std::optional<Error> admit_response(std::string_view content_type, const CrawlScope& scope, ResourceRole role,
                                    const Url& job_url, const Url& current_url, bool page_slot) {
  if (is_html_content_type(content_type)) {
    // Asset or runtime HTML needs both job_url and current_url on the site's origin; a foreign one
    // on either side refuses it before the page limit is looked at.
    if ((role == ResourceRole::Asset || role == ResourceRole::Runtime) &&
        !(same_origin(scope.site, job_url) && same_origin(scope.site, current_url))) {
      return Error(texts::kHtmlOnCdnIsOutsideCrawl);
    }
    if (!page_slot) {
      Error limit(texts::kCrawlReachedPageLimit);
      limit.set_reason(ErrorReason::PageLimitReached);
      return limit;
    }
    // An asset that turns out to be HTML must also pass the scope check for pages; other roles are
    // admitted here without it.
    if (role != ResourceRole::Asset) return std::nullopt;
    std::optional<std::string> outside = check_scope(scope, current_url, ResourceRole::Page);
    if (!outside) return std::nullopt;
    return Error(std::move(*outside));
  }
  // Other roles, such as Runtime, skip the type filter.
  const bool filtered = role == ResourceRole::Start || role == ResourceRole::Seed || role == ResourceRole::Page ||
                        role == ResourceRole::Asset;
  if (filtered && !resource_type_allowed(scope, content_type)) return Error(texts::kAssetTypeIsExcludedByFilter);
  return std::nullopt;
}

FetchedResource resource_from_stored_body(const crawl::StoredBody& body) {
  FetchedResource r;
  r.final_url = body.url;
  r.status = body.status;
  r.content_type = body.content_type;
  r.browser_headers = body.browser_headers;
  r.stored = body;
  r.size = body.bytes;
  return r;
}

Result<FetchedResource> stored_resource_outcome(const crawl::StoredBody& body, const Url& job_url,
                                                const CrawlScope& scope, ResourceRole role, std::uint64_t size_limit,
                                                bool page_slot) {
  std::optional<Error> refusal = admit_response(body.content_type, scope, role, job_url, body.url, page_slot);
  // A refusal wins over the size check, so a refused body that is also too large comes back as a
  // resource with its refusal, not as a failure.
  if (!refusal && body.bytes > body_size_limit(size_limit, body.content_type)) {
    return Error(texts::kResponseExceedsResourceSizeLimit);
  }
  FetchedResource r = resource_from_stored_body(body);
  r.refusal = std::move(refusal);
  return r;
}

void keep_browser_headers(HeaderList& kept, const HeaderList& response_headers) {
  for (std::string_view name : kKeptNames) {
    // Presence is tested before erasing: a name missing from this response leaves the values kept
    // earlier in place.
    const bool present = std::any_of(response_headers.begin(), response_headers.end(),
                                     [name](const auto& h) { return h.first == name; });
    if (!present) continue;
    std::erase_if(kept, [name](const auto& h) { return h.first == name; });
    for (const auto& [n, v] : response_headers) {
      // Repeated fields are kept in order. If none is visible text, the earlier values are gone
      // and nothing replaces them.
      if (n == name && is_visible_text(v)) kept.emplace_back(n, v);
    }
  }
}

HeaderList response_browser_headers(const HeaderList& response_headers) {
  HeaderList kept;
  keep_browser_headers(kept, response_headers);
  return kept;
}

Result<std::string> read_completed_text(const FetchedResource& resource, const CrawlWorkspace& workspace,
                                        const Url& job_url, const crawl::RequestHeaders& headers) {
  if (!resource.stored) return Error("Missing completed HTTP body");
  const crawl::StoredBody& record = *resource.stored;
  std::optional<std::filesystem::path> body =
      TRY(locate_completed_body(workspace, job_url, record.url, headers, record.bytes, record.sha256));
  if (!body) return Error("Missing completed HTTP body");
  std::optional<std::string> text = TRY(read_file_if_present(*body));
  // The file can vanish between being located and being read, which counts as a missing body too.
  if (!text) return Error("Missing completed HTTP body");
  return std::move(*text);
}

}  // namespace moor::web

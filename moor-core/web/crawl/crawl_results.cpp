// The result step of the crawl engine: what one fetch result means for the
// crawl (dropped, an issue, an omission, an alias or a saved resource), and
// what a saved resource brings in (the additional start URLs and sitemap
// URLs after the start page, the links of every HTML page and style sheet).

#include <algorithm>
#include <string>

#include "moor-core/cancel/block_on.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/texts/web_texts.h"
#include "moor-core/web/crawl/crawl_render.h"
#include "moor-core/web/crawl/crawl_sitemaps.h"
#include "moor-core/web/crawl/crawl_state.h"
#include "moor-core/web/download/fetch_resource.h"
#include "moor-core/web/download/response_rules.h"
#include "moor-core/web/links/body_decoding.h"
#include "moor-core/web/links/link_discovery.h"
#include "moor-core/web/offline/html_parse_bound.h"
#include "moor-core/web/persistence/body_store.h"
#include "moor-core/web/robots/robots_cache.h"
#include "moor-core/web/scope/content_type.h"
#include "moor-core/web/scope/crawl_admission.h"
#include "moor-core/web/scope/url_rules.h"
#include "moor-core/web/start_url.h"

namespace moor::web {

using crawl::CrawlJob;
using crawl::ResourceRole;
using crawl::SavedRequestKey;

namespace {

// Too Many Requests and Service Unavailable: the server asks for less load, so handle_fetch_result
// ends the crawl instead of moving to the next entry.
bool is_overload_status(std::uint16_t status) { return status == 429 || status == 503; }

// The additional start URLs, then the sitemap URLs, queued after the start page.
Result<void> queue_start_followups(CrawlState& state) {
  for (std::size_t i = 1; i < state.scope.starts.size(); ++i) {
    const Url& additional = state.scope.starts[i];
    Result<Url> seed = rebase_start_url(state.scope.site, additional);
    if (!seed) {
      add_report_issue(state.report, additional.href(), std::string(seed.error().text()));
      continue;
    }
    admit(state.queue, state.seen, state.report, state.scope, CrawlJob{std::move(*seed), 0, ResourceRole::Seed, {}});
  }
  if (state.options.use_sitemap) {
    const std::vector<Url> urls = TRY(read_sitemaps(*state.client, state.scope, state.report));
    for (const Url& url : urls) {
      admit(state.queue, state.seen, state.report, state.scope, CrawlJob{url, 0, ResourceRole::Page, {}});
    }
  }
  return ok();
}

// Compares URLs only, not request headers. Without a rendered page the answer is false, so
// discover_links queues the assets it finds in the markup.
bool is_browser_request(const std::optional<crawl::RenderedPage>& rendered, const Url& url) {
  if (!rendered) return false;
  return std::any_of(rendered->requests.begin(), rendered->requests.end(),
                     [&](const crawl::BrowserRequest& request) { return request.url.href() == url.href(); });
}

// Links of a saved HTML page or style sheet into the queue; an HTML page is
// first rendered in the browser when the settings ask for it, and then its
// rendered HTML is what is scanned (links a script builds are found too).
Result<void> discover_links(CrawlState& state, const CrawlJob& entry, const FetchedResource& fetched,
                            std::size_t position) {
  const std::string body = TRY(read_completed_text(fetched, state.workspace, entry.url, entry.headers));
  const bool is_html = is_html_content_type(fetched.content_type);
  std::optional<crawl::RenderedPage> rendered;
  // A failed capture leaves `rendered` empty, and the scan below falls back to the decoded body as
  // downloaded.
  if (is_html && state.options.browser_render) rendered = TRY(render_saved_page(state, entry, fetched, body));
  if (rendered) {
    // Needs the resource to be in the report already. The mark also makes checkpoint_bodies_intact
    // require the stored rendered page on resume.
    state.report.resources[position].rendered = true;
    if (!rendered->settled) {
      add_report_issue(state.report, entry.url.href(), texts::kBrowserDidNotFinishLoadingPageInTime.str());
    }
  }
  const std::string text = rendered ? rendered->html : decode_body(body, fetched.content_type);
  // A hostile page of deeply nested markup would hold the parser for minutes.
  if (is_html && !html_parse_is_bounded(text)) {
    add_report_issue(state.report, entry.url.href(), texts::kPageTooComplexForLinks.str());
  } else {
    const DiscoveredLinks found = extract_links(text, fetched.final_url, fetched.content_type);
    for (const DiscoveredLink& link : found.links) {
      // Resolved against the base that extract_links returned, which need not be the page's own
      // URL. Links that do not resolve are skipped without an issue.
      std::optional<Url> url = resolve_link(found.base, link.url);
      if (!url) continue;
      const ResourceRole role = link.page ? ResourceRole::Page : ResourceRole::Asset;
      // The browser's own request for it is admitted below, with its headers.
      if (role == ResourceRole::Asset && is_browser_request(rendered, *url)) continue;
      // A linked page lies one level deeper, while an asset belongs to its page: from a page at
      // depth 2, a linked page gets depth 3 and an image keeps 2.
      const std::uint64_t depth = link.page ? entry.depth + 1 : entry.depth;
      admit(state.queue, state.seen, state.report, state.scope, CrawlJob{std::move(*url), depth, role, {}});
    }
  }
  // Runs even when the markup was too complex to scan, so what the browser asked for is still
  // queued. The headers go along because they are part of the key under which a response is saved
  // and found.
  if (rendered) {
    for (const crawl::BrowserRequest& request : rendered->requests) {
      admit(state.queue, state.seen, state.report, state.scope,
            CrawlJob{request.url, entry.depth, ResourceRole::Asset, request.headers});
    }
  }
  return ok();
}

Result<void> save_resource(CrawlState& state, const CrawlJob& entry, const FetchedResource& fetched) {
  const bool is_html = is_html_content_type(fetched.content_type);
  const bool is_start = entry.role == ResourceRole::Start;
  // Comes first because the follow-up URLs and link admission below use the settled site. The
  // canonical URL is kept in the report so that a resumed crawl can settle the same site again.
  if (is_start) {
    settle_scope_site(state.scope, fetched.final_url);
    state.report.canonical_url = fetched.final_url.href();
  }
  const std::size_t position = state.report.resources.size();
  // Both ends of a redirect point to the one resource: if /a led to /b, a queued /b with the same
  // headers is dropped without a fetch. Without a redirect the second line just repeats the first.
  state.index[SavedRequestKey{entry.url, entry.headers}] = position;
  state.index[SavedRequestKey{fetched.final_url, entry.headers}] = position;
  state.used_bytes += fetched.size;

  const std::string extension = offline_extension(fetched.final_url, fetched.content_type, !entry.headers.empty());
  const std::string store_key = request_store_key(entry.url.href(), entry.headers);
  crawl::Resource resource;
  resource.url = entry.url.href();
  resource.final_url = fetched.final_url.href();
  resource.original_path = "original/" + store_key + "." + extension;
  // The arguments must agree with those index_saved_resource passes on replay, or a resumed crawl
  // would assign different paths. The last one is true only for an HTML start page when no index
  // path was reserved.
  resource.offline_path = offline_path_for_url(state.offline, entry.url, fetched.final_url, extension,
                                               is_start && is_html && !state.index_reserved);
  resource.status = fetched.status;
  resource.content_type = fetched.content_type;
  resource.bytes = fetched.size;
  // Without a stored body the hash, validators and reuse mark keep their defaults.
  if (fetched.stored) {
    resource.sha256 = fetched.stored->sha256;
    resource.etag = fetched.stored->etag;
    resource.last_modified = fetched.stored->last_modified;
    resource.reused = fetched.stored->reused;
  }
  resource.browser_headers = fetched.browser_headers;
  resource.request_headers = entry.headers;
  // A start URL that is not HTML, such as a PDF, is opened at its own offline path unless an index
  // page was reserved.
  if (is_start) {
    state.report.entrypoint =
        state.index_reserved || is_html ? std::string(kOfflineIndexPath) : resource.offline_path;
  }
  state.report.reused_count += resource.reused ? 1 : 0;
  // Has to precede link discovery, which writes to resources[position]. `resource` is moved from
  // here, so its reuse mark is counted before.
  state.report.resources.push_back(std::move(resource));

  // Queued before the page's own links, so additional start URLs and sitemap URLs are fetched
  // ahead of them.
  if (is_start) TRY(queue_start_followups(state));
  if (is_html || is_css_content_type(fetched.content_type)) TRY(discover_links(state, entry, fetched, position));
  if (is_html) ++state.pages;
  return ok();
}

}  // namespace

// Call once per saved resource, in report order from position 0, after any index path is reserved.
// Position 0 stands for the start page: it is fetched alone and first, and the crawl fails if it
// cannot be saved.
Result<void> index_saved_resource(CrawlState& state, const crawl::Resource& resource, std::size_t position) {
  const Url url = TRY(parse_start_url(resource.url));
  const Url final_url = TRY(parse_start_url(resource.final_url));
  // Paths are a function of the sequence of requests: replaying the saved
  // resources in order gives the state the crawl had when it saved them.
  const bool is_html = is_html_content_type(resource.content_type);
  const std::string extension =
      offline_extension(final_url, resource.content_type, !resource.request_headers.empty());
  (void)offline_path_for_url(state.offline, url, final_url, extension,
                             position == 0 && is_html && !state.index_reserved);
  state.index[SavedRequestKey{url, resource.request_headers}] = position;
  state.index[SavedRequestKey{final_url, resource.request_headers}] = position;
  // Aliases are URLs that redirected to this resource; without their keys a queued alias would be
  // fetched again.
  for (const std::string& alias : resource.aliases) {
    const Url alias_url = TRY(parse_start_url(alias));
    state.index[SavedRequestKey{alias_url, resource.request_headers}] = position;
  }
  if (is_html) ++state.pages;
  state.used_bytes += resource.bytes;
  return ok();
}

// The order of the checks decides the outcome: already answered, fetch error, HTTP status,
// refusal, alias, size, then saving. Trouble with the start page fails the crawl, while for other
// entries it mostly becomes an issue or omission and the loop goes on.
Result<ResultOutcome> handle_fetch_result(CrawlState& state, const CrawlJob& entry, Result<FetchedResource> result) {
  const SavedRequestKey key{entry.url, entry.headers};
  // Catches what drop_answered_entries could not see before the batch: if /a and /b were fetched
  // together and /a redirected to /b, the result for /b is dropped here.
  if (state.index.contains(key)) return ResultOutcome::Next;

  if (!result) {
    const std::optional<std::uint64_t> available = download_quota_available(result.error());
    // Concurrent fetches share the budget, so one may fail for lack of bytes that are free again
    // by now. If the error names 2 MiB available and 5 MiB remain, the entry is fetched once more,
    // alone; with no more than 2 MiB left, the error stands.
    if (available && *available < state.remaining.remaining && !state.client->overloaded) {
      result = block_on(state.client->runtime(), fetch_with_retry(*state.client, state.scope, &state.workspace,
                                                                  crawl_fetch_request(state, entry)));
    }
  }
  if (!result) {
    // A cancelled fetch also arrives as an error; returning here keeps it from being recorded as
    // an issue of the URL.
    TRY(check_cancelled());
    if (entry.role == ResourceRole::Start) return result.error().context(texts::kCouldNotLoadStartingUrl);
    TRY(drop_partial(state.workspace, entry.url, entry.headers));
    // What robots.txt disallows, the crawl's own rules left out: nothing failed.
    if (is_robots_blocked(result.error())) {
      add_omission(state.report, entry.url.href(), texts::kBlockedByRobotsTxt.str());
      return ResultOutcome::Next;
    }
    add_report_issue(state.report, entry.url.href(), result.error().chain_text());
    // A robots.txt that answers with an unusable status forbids going on with
    // the crawl, whichever origin it belongs to.
    return is_robots_stop(result.error()) ? ResultOutcome::EndLoop : ResultOutcome::Next;
  }
  const FetchedResource& fetched = *result;
  // Tested before the refusal, so a response with status 404 is reported as HTTP 404 even if it
  // also carries a refusal.
  if (fetched.status < 200 || fetched.status > 299) {
    if (entry.role == ResourceRole::Start) {
      return Error::format(ErrorKind::Message, texts::kHomePageReturnedHttp, {std::to_string(fetched.status)});
    }
    add_report_issue(state.report, entry.url.href(), "HTTP " + std::to_string(fetched.status));
    if (is_overload_status(fetched.status)) {
      add_report_issue(state.report, entry.url.href(), texts::kStoppedCrawlingBecauseServerIsOverloaded.str());
      return ResultOutcome::EndLoop;
    }
    return ResultOutcome::Next;
  }
  if (fetched.refusal) {
    if (entry.role == ResourceRole::Start) return *fetched.refusal;
    // Reaching the page limit is reported as an issue; other refusals are the crawl's own choice
    // and count as omissions.
    if (fetched.refusal->has_reason(ErrorReason::PageLimitReached)) {
      add_report_issue(state.report, entry.url.href(), fetched.refusal->text());
    } else {
      add_omission(state.report, entry.url.href(), fetched.refusal->text());
    }
    return ResultOutcome::Next;
  }
  // The redirect target is already saved for the same headers: /old leading to a saved /new
  // becomes its alias, with no second resource and no bytes added to the used total.
  const auto found = state.index.find(SavedRequestKey{fetched.final_url, entry.headers});
  if (found != state.index.end()) {
    state.report.resources[found->second].aliases.push_back(entry.url.href());
    state.index[key] = found->second;
    return ResultOutcome::Next;
  }
  // Only this entry is given up; the loop continues, since a smaller body may still fit.
  if (fetched.size > state.bytes_left()) {
    add_report_issue(state.report, entry.url.href(), texts::kCrawlReachedTotalDownloadLimit.str());
    return ResultOutcome::Next;
  }
  TRY(save_resource(state, entry, fetched));
  // Read after saving, because rendering the page inside save_resource can set the flag. The page
  // itself stays in the report.
  return state.robots_stopped ? ResultOutcome::EndLoop : ResultOutcome::Next;
}

}  // namespace moor::web

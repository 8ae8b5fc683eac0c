/*
 * Gathers the page URLs a site's sitemaps name, one blocking request at a time on the client's
 * runtime. read_sitemaps first gets robots.txt through robots_entry, hands its text to a
 * SitemapDiscovery, then alternates next_document and take_answer until no document is left. Both
 * functions share the cache in client.robots, which the permission check given to the discovery
 * also reads.
 */
#include "moor-core/web/crawl/crawl_sitemaps.h"

#include <utility>

#include "moor-core/cancel/block_on.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/web/download/fetch_resource.h"
#include "moor-core/web/sitemap/sitemap_discovery.h"
#include "moor-core/web/sitemap/sitemap_document.h"

namespace moor::web {

using crawl::ResourceRole;

boost::asio::awaitable<Result<std::shared_ptr<const RobotsEntry>>> robots_entry(CrawlClient& client,
                                                                                const CrawlScope& scope, Url url) {
  if (auto entry = client.robots.find(url)) co_return entry;
  CO_TRY(guard, co_await client.robots_init_lock(url.origin()).lock());
  // A caller that waited for the lock finds here what the previous holder stored. Without this
  // second lookup each waiter would fetch the same robots.txt again.
  if (auto entry = client.robots.find(url)) co_return entry;
  FetchRequest request{robots_url_for(url), {}, ResourceRole::Robots, kRobotsBodyLimit, nullptr, true};
  CO_TRY(answer, co_await fetch_with_retry(client, scope, nullptr, std::move(request)));
  co_return client.robots.store(url, answer.status, answer.body);
}

Result<std::vector<Url>> read_sitemaps(CrawlClient& client, const CrawlScope& scope, crawl::Report& report) {
  SitemapDiscovery discovery(scope);
  Result<std::shared_ptr<const RobotsEntry>> robots =
      block_on(client.runtime(), robots_entry(client, scope, discovery.robots_url()));
  // A failed robots.txt read does not end the call at this point: the discovery starts with null
  // instead of the text.
  discovery.begin(report, robots ? &(*robots)->text : nullptr);

  const SitemapDiscovery::RobotsAsk robots_allows = [&](const Url& url) -> Result<bool> {
    // No value means the cache cannot answer for this URL yet, so the entry is fetched and the
    // question put again; if there is still no answer, the URL counts as allowed.
    if (std::optional<bool> allowed = client.robots.allows(url, client.respect_robots)) return *allowed;
    TRY(block_on(client.runtime(), robots_entry(client, scope, url)));
    return client.robots.allows(url, true).value_or(true);
  };
  // Measured from the client's start, not from this call, so time the crawl has already spent
  // counts too.
  const auto time_over = [&] { return monotonic_now() - client.started >= kCrawlTimeLimit; };

  while (std::optional<Url> document = discovery.next_document(report)) {
    TRY(check_cancelled());
    FetchRequest request{*document, {}, ResourceRole::Sitemap, kSitemapBodyLimit, nullptr, true};
    Result<FetchedResource> fetched = block_on(client.runtime(), fetch_with_retry(client, scope, nullptr, request));
    // A failed fetch is handed on as a value, which leaves it to take_answer whether the loop goes
    // on.
    Result<SitemapAnswer> answer =
        fetched
            ? Result<SitemapAnswer>(SitemapAnswer{fetched->status, fetched->content_type, std::move(fetched->body)})
            : Result<SitemapAnswer>(std::move(fetched.error()));
    TRY(discovery.take_answer(report, *document, answer, robots_allows, time_over, client.overloaded));
  }
  return discovery.found();
}

}  // namespace moor::web

#pragma once

// robots.txt and sitemaps as the crawl engine reads them between batches.
//
// Threads: the crawl's job thread, outside the client's runtime (each
// request is one operation the thread blocks on). Cancellation: the
// thread's token, raced by every request and tested before each document.

#include <memory>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "moor-core/base/result.h"
#include "moor-core/records/crawl_report.h"
#include "moor-core/url/url.h"
#include "moor-core/web/download/crawl_client.h"
#include "moor-core/web/robots/robots_cache.h"
#include "moor-core/web/scope/crawl_scope.h"

namespace moor::web {

// The robots.txt entry of `url`'s origin: the stored one, else fetched once
// (role Robots, 512 KiB, in memory) while every other caller for the same
// origin waits on the origin's initialiser lock and then finds it stored.
// Failure: the fetch's error, or the status that stops the crawl.
boost::asio::awaitable<Result<std::shared_ptr<const RobotsEntry>>> robots_entry(CrawlClient& client,
                                                                                const CrawlScope& scope, Url url);

// Reads the site's sitemaps (robots.txt "Sitemap:" lines, else
// "/sitemap.xml") within the discovery's limits and gives the page URLs they
// name; issues and omissions go into `report`. Failure: Cancelled, or the
// robots.txt error that stops the crawl.
[[nodiscard]] Result<std::vector<Url>> read_sitemaps(CrawlClient& client, const CrawlScope& scope,
                                                     crawl::Report& report);

}  // namespace moor::web

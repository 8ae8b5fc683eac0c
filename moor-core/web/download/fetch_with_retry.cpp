/*
 * Answers a request from the crawl store when it holds the body, and otherwise runs the fetch once
 * or under the shared retry loop, depending on the role.
 */
#include "moor-core/web/download/fetch_resource.h"

#include "moor-core/retry/retry_async.h"
#include "moor-core/web/download/response_rules.h"
#include "moor-core/web/persistence/body_store.h"

namespace moor::web {

boost::asio::awaitable<Result<FetchedResource>> fetch_with_retry(CrawlClient& client, const CrawlScope& scope,
                                                                 const CrawlWorkspace* store, FetchRequest request) {
  if (Result<void> c = check_cancelled(); !c) co_return c.error();
  if (store != nullptr) {
    CO_TRY(record, load_stored_body(*store, request.url, request.headers));
    if (record) {
      // The record's URL can differ from the requested one after a redirect, so both must be in
      // scope before the stored body is used.
      for (const Url* url : {&request.url, &record->url}) {
        if (std::optional<std::string> refusal = check_scope(scope, *url, request.role)) co_return Error(*refusal);
      }
      co_return stored_resource_outcome(*record, request.url, scope, request.role, request.size_limit,
                                        request.page_slot);
    }
  }
  if (request.role == crawl::ResourceRole::Runtime) {
    co_return co_await fetch_resource(client, scope, store, std::move(request));
  }
  // Each attempt gets its own copy of the request, since fetch_resource takes it by value; moving
  // it would leave a second attempt empty.
  co_return co_await retry_async("HTTP/HTTPS",
                                 [&](unsigned /*attempt*/) { return fetch_resource(client, scope, store, request); });
}

}  // namespace moor::web

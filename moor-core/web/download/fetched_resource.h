#pragma once

// The result of one crawl request and the fetch's inputs.
//
// Threads: plain values of the crawl's job thread.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "moor-core/base/error.h"
#include "moor-core/records/crawl_request.h"
#include "moor-core/records/crawl_store.h"
#include "moor-core/url/url.h"
#include "moor-core/web/download/request_helpers.h"

namespace moor::web {

struct FetchedResource {
  Url final_url;             // the URL that answered, after redirects
  std::uint16_t status = 0;  // 200 for a body completed by a range request
  std::string content_type;  // "application/octet-stream" when none was usable
  std::string body;          // memory mode only
  std::vector<std::pair<std::string, std::string>> browser_headers;
  std::optional<crawl::StoredBody> stored;  // the body's record in the crawl store
  std::uint64_t size = 0;                   // body length; for a body not taken, the declared length or 0
  // Why the body was not taken: the admission refusal, whose text the report
  // shows; the page limit carries ErrorReason::PageLimitReached.
  std::optional<Error> refusal;
};

// One crawl request as the fetch takes it.
struct FetchRequest {
  Url url;
  crawl::RequestHeaders headers;
  crawl::ResourceRole role = crawl::ResourceRole::Page;
  std::uint64_t size_limit = 0;      // the caller's limit; HTML and CSS are capped at 32 MiB
  DownloadBudget* budget = nullptr;  // none: no total limit
  bool page_slot = true;             // the crawl may still save another page
};

}  // namespace moor::web

#pragma once

// Browser rendering inside the crawl: a saved HTML page is loaded in the
// crawl's headless browser, every request of the browser answered from the
// crawl (stored bodies first, else the crawl's own fetch under its download
// budget), and the rendered page is kept in the crawl store for the link
// discovery and the offline copy. Internal to the crawl engine; the job
// thread only.

#include <optional>
#include <string>

#include "moor-core/base/result.h"
#include "moor-core/records/crawl_store.h"
#include "moor-core/web/crawl/crawl_state.h"

namespace moor::web {

// The rendered page of a saved HTML page `entry` answered with `fetched`
// (`body`: its completed body): the one stored for the request when there is
// one, else a new capture, stored under the request. The browser is started
// when none runs. A capture that fails is recorded as the issue "Could not
// capture the rendered page: " + the error with its causes, and releases the
// browser (the next page starts a new one); the result is then none. An
// unsettled capture also releases the browser. A capture whose requests ran
// into the download budget records "The crawl reached the total download
// limit". A browser request that meets a robots.txt status ending the crawl
// records that stop as the issue of its URL, ends the capture and sets
// `state.robots_stopped`. Failure: Cancelled, the browser start's error, the
// store's errors.
[[nodiscard]] Result<std::optional<crawl::RenderedPage>> render_saved_page(CrawlState& state,
                                                                           const crawl::CrawlJob& entry,
                                                                           const FetchedResource& fetched,
                                                                           const std::string& body);

}  // namespace moor::web

#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "moor-core/base/result.h"
#include "moor-core/web/browser/browser_handle.h"
#include "moor-core/web/browser/devtools_session.h"

namespace moor::web {

// The timing rule of one capture. The defaults are the product's; tests
// shorten them to reach the time-limit paths quickly.
struct CaptureTimings {
  // From the start of the capture to the end of the HTML read.
  std::chrono::milliseconds deadline{20'000};
  // The settle phase ends this long before the deadline.
  std::chrono::milliseconds settle_margin{3'000};
  std::chrono::milliseconds poll_interval{125};
  // How long the page's own network must have been idle.
  std::chrono::milliseconds network_quiet{650};
  // A page that runs scripts waits this long after its network was first quiet.
  std::chrono::milliseconds script_wait{5'000};
};

// The largest rendered HTML kept: 8 MiB (exactly 8 MiB is allowed).
inline constexpr std::size_t kMaxRenderedHtmlBytes = 8 * 1024 * 1024;

struct CapturedPage {
  // The document's declaration (doctype_declaration), giving a copy the mode
  // the browser laid the page out in (none for a quirks page without one),
  // followed by the root element's markup.
  std::string html;
  // False when the settle phase ran out of time (the HTML is that moment's).
  bool settled = false;
};

// Loads `page_url` (sent unchanged) in the browser, serving `document` once to
// the browser's request for the page itself and every other GET through
// `fetcher` (nothing is fetched when it is null), waits until the page has
// settled (DOM and height quiet for 650 ms, scrolled to the bottom, the
// page's network idle for 650 ms, and for a page that runs scripts 5 s more
// after the network was first idle) or the settle phase ends, and reads the
// document's serialised HTML with its declaration.
//
// Failures: "Could not capture the rendered page" (a navigation error, no
// loader or frame id, no usable execution context, an exception in the
// settle script, HTML that is not a text; with the method in parentheses
// when the browser answers a command with an error); devtools_timed_out_error
// when the document is not loaded, or a command after the settle phase is
// not answered, before the deadline; "The response exceeds the resource size
// limit" for HTML over 8 MiB; Cancelled; transport, JSON and fetch errors.
// The crawl releases the handle after a failure or an unsettled capture.
//
// Runs on the crawl's io_context (block_on on the crawl's thread); the
// handle and the fetcher are borrowed for the whole call, and every fetch it
// started has ended when it returns.
boost::asio::awaitable<Result<CapturedPage>> capture_rendered_page(BrowserHandle& handle, std::string page_url,
                                                                   std::optional<BrowserResponse> document,
                                                                   CaptureFetcher* fetcher, bool runs_scripts,
                                                                   CaptureTimings timings = {});

}  // namespace moor::web

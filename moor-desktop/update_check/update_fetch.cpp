/*
 * Fetches the update manifest over HTTPS with coroutines run to their end inside a blocking call.
 * fetch_update_manifest fixes one deadline, loads the optional extra certificates and checks the
 * URL; fetch then loops over the hops, and get_once performs a single GET for each. All hops share
 * the deadline and one CurlMulti. Redirects are resolved and checked in fetch, so each target
 * passes check_update_redirect before it is contacted. A Hop carries back the status, the Location
 * and, where it is wanted, the body.
 */
#include "moor-desktop/update_check/update_fetch.h"

#include <memory>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>

#include "moor-core/cancel/block_on.h"
#include "moor-core/crypto/certificate_list.h"
#include "moor-core/curl/curl_transfer.h"
#include "moor-core/texts/update_texts.h"
#include "moor-core/web/download/proxy_settings.h"
#include "moor-desktop/update_check/update_manifest.h"

namespace moor::desktop {
namespace {

namespace asio = boost::asio;
using moor::curl::CurlTransfer;
using Certificates = std::shared_ptr<const moor::crypto::CertificateList>;

// What one hop of the exchange received.
struct Hop {
  long status = 0;
  std::optional<std::string> location;
  std::string body;
};

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool is_error_status(long status) { return status >= 400 && status <= 599; }

// A redirect that names its target and an error status are answered by the
// head alone: their bodies are not read.
bool body_unwanted(long status, const std::optional<std::string>& location) {
  // A redirect status without a Location is not covered: its body is read and fetch returns it
  // like that of a success.
  return (is_redirect(status) && location) || is_error_status(status);
}

// The last Location of the final response head.
std::optional<std::string> location_of(const CurlTransfer& transfer) {
  std::optional<std::string> location;
  for (const auto& [name, value] : transfer.headers()) {
    // Later entries overwrite earlier ones, so the last wins. The comparison is case-sensitive and
    // relies on names in lower case.
    if (name == "location") location = value;
  }
  return location;
}

std::string_view reason_phrase(long status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "<unknown status code>";
  }
}

// Called for 400 to 599 only, so anything below 500 is a client error.
moor::Error status_error(long status, const moor::Url& url) {
  return moor::Error(moor::ErrorKind::Other,
                     fmt::format("HTTP status {} error ({} {}) for url ({})", status < 500 ? "client" : "server",
                                 status, reason_phrase(status), url.href()));
}

// One GET of `url` within `deadline`, following no redirect.
asio::awaitable<moor::Result<Hop>> get_once(moor::curl::CurlMulti& multi, const moor::Url& url,
                                            const UpdateFetchSettings& settings, const Certificates& extra,
                                            moor::MonotonicInstant deadline) {
  // Computed anew for each hop, so time spent on earlier redirects is gone. The cast truncates:
  // less than one millisecond counts as none left, and no request is started.
  const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - moor::monotonic_now());
  if (remaining.count() <= 0) {
    co_return moor::curl::curl_timeout_error().context(fmt::format("error sending request for url ({})", url.href()));
  }
  moor::curl::CurlRequest request;
  request.url = url.href();
  request.protocols = "https";
  // Connecting may not outlast the exchange: with a limit of 10 s and 4 s left, 4 s apply.
  request.connect_timeout = std::min(settings.limits.connect_timeout, remaining);
  request.extra_certificates = extra;
  // Looked up per hop, because a redirect can lead to a host with another proxy rule.
  moor::web::ProxyChoice proxy = moor::web::proxy_for(url);
  request.proxy = moor::curl::CurlRequest::Proxy{std::move(proxy.proxy), std::move(proxy.no_proxy)};
  moor::Result<std::unique_ptr<CurlTransfer>> made =
      CurlTransfer::create(request, CurlTransfer::BodyMode{false, kMaxUpdateManifestBytes});
  if (!made) co_return std::move(made).error();
  std::unique_ptr<CurlTransfer> transfer = std::move(*made);
  if (moor::Result<void> started = multi.start(*transfer); !started) co_return std::move(started).error();
  // Words the error by phase: once a response has begun the body was being read, before that the
  // request was being sent. It captures the transfer by reference and must not outlive it.
  const auto failed = [&](moor::Error cause) {
    const std::string_view doing = transfer->response_started() ? "reading response body" : "sending request";
    return cause.context(fmt::format("error {} for url ({})", doing, url.href()));
  };
  for (;;) {
    // Tested ahead of finished(), so an error status is reported as such even if its body then
    // breaks off or is too large.
    if (transfer->headers_done()) {
      Hop hop{transfer->status(), location_of(*transfer), {}};
      // Dropping the transfer closes its connection before the body comes.
      if (body_unwanted(hop.status, hop.location)) co_return hop;
    }
    if (transfer->finished()) break;
    // Each wake-up only leads to another look at the transfer's state; the same absolute deadline
    // goes into every wait, so a trickling body cannot extend it.
    const CurlTransfer::Wait waited = co_await transfer->wait(deadline);
    if (waited == CurlTransfer::Wait::TimedOut) {
      co_return failed(moor::curl::curl_timeout_error("the update check's time limit passed"));
    }
    // Cancellation is passed on bare, without the URL context that transport errors get.
    if (waited == CurlTransfer::Wait::Aborted) co_return moor::Error::cancelled();
  }
  // Asked before failure(), so if both are set the user reads that the manifest is too large, not
  // a transport error.
  if (transfer->body_overflow()) co_return moor::Error(moor::texts::kUpdateManifestIsTooLarge);
  if (std::optional<moor::Error> failure = transfer->failure()) co_return failed(std::move(*failure));
  co_return Hop{transfer->status(), location_of(*transfer), transfer->take_body()};
}

asio::awaitable<moor::Result<std::optional<std::string>>> fetch(moor::Url url, const UpdateFetchSettings& settings,
                                                                Certificates extra, moor::MonotonicInstant deadline) {
  moor::Result<std::unique_ptr<moor::curl::CurlMulti>> multi =
      moor::curl::CurlMulti::create(co_await asio::this_coro::executor);
  if (!multi) co_return std::move(multi).error();
  // Starts with the requested URL and gains each followed target, so check_update_redirect sees
  // the whole chain.
  std::vector<moor::Url> visited{url};
  for (;;) {
    moor::Result<Hop> got = co_await get_once(**multi, url, settings, extra, deadline);
    if (!got) co_return std::move(got).error();
    Hop& hop = *got;
    if (is_redirect(hop.status) && hop.location) {
      // Resolved against the URL just asked, so "hop2" received from /hop1 leads to /hop2.
      auto next = moor::Url::parse(*hop.location, url);
      if (next) {
        if (auto followed = check_update_redirect(*next, visited); !followed) {
          co_return followed.error().context(fmt::format("error following redirect for url ({})", next->href()));
        }
        // Copied into the chain before the next line moves it away.
        visited.push_back(*next);
        url = std::move(*next);
        continue;
      }
    }
    // None stands for 204 alone; an empty body with another status below 400 comes back as an
    // empty string.
    if (hop.status == 204) co_return std::optional<std::string>();
    if (is_error_status(hop.status)) co_return status_error(hop.status, url);
    co_return std::optional<std::string>(std::move(hop.body));
  }
}

}  // namespace

moor::Result<std::optional<std::string>> fetch_update_manifest(std::string_view url_text,
                                                               const UpdateFetchSettings& settings) {
  // Taken first, so reading the certificate file also counts against the total limit.
  const moor::MonotonicInstant deadline = moor::monotonic_now() + settings.limits.total_timeout;
  Certificates extra;
  if (settings.extra_ca_file) extra = TRY(moor::crypto::CertificateList::read_pem_file(*settings.extra_ca_file));
  moor::Url url = TRY(require_https_update_url(url_text));
  // A runtime of its own: the check runs on an operation thread that may block.
  asio::io_context runtime;
  // The coroutine holds settings by reference; that is sound because block_on returns only with
  // the coroutine's result, while the caller's object still exists.
  return moor::block_on(runtime, fetch(std::move(url), settings, std::move(extra), deadline));
}

}  // namespace moor::desktop

#pragma once

// The small rules the crawl's fetch builds requests and judges responses
// with, and the crawl's total download budget.
//
// Threads: pure functions, except the budget, which the downloads of one
// crawl share on the job thread's single-threaded runtime (changed only
// between waits, so without a lock).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/records/crawl_report.h"
#include "moor-core/records/crawl_request.h"
#include "moor-core/records/crawl_store.h"
#include "moor-core/web/download/http_client.h"
#include "moor-core/web/http_credentials.h"

namespace moor::web {

// Sets Accept and Accept-Language from the values present (an empty present
// value sends an empty header); absent values leave the request unchanged.
void apply_request_headers(HttpRequest& request, const crawl::RequestHeaders& headers);
// Sets If-None-Match from the resource's etag and If-Modified-Since from its
// last_modified, each when present.
void add_conditional_headers(HttpRequest& request, const crawl::Resource& previous);

// Sets "Authorization" and "Cookie" (replacing earlier values, marked
// sensitive) only for a request to the credentials' origin; a request to any
// other origin, a redirect target included, gets neither.
void apply_http_credentials(const HttpCredentials& credentials, HttpRequest& request);

// True for a non-empty text that begins with a double quote (a strong entity tag).
[[nodiscard]] bool is_quoted_value(std::string_view text);
// The rules below read a response's header fields (HttpResponse::headers()).
// The first value of a header when it is visible ASCII (0x20-0x7E) or tab only.
[[nodiscard]] std::optional<std::string> header_text(const HeaderFields& headers, std::string_view name);
// The first ETag when well formed: optional "W/", then a quoted value without
// inner quotes or white space; the whole value is returned.
[[nodiscard]] std::optional<std::string> response_etag(const HeaderFields& headers);
// True when an item of any textual Vary value, trimmed, is exactly "*".
[[nodiscard]] bool response_varies_on_all(const HeaderFields& headers);
// True only when Content-Range is exactly "bytes C-(L-1)/L", the body length
// declared by Content-Length equals L - C, Content-Encoding is absent or
// "identity", and the well-formed ETag equals the partial's byte for byte.
[[nodiscard]] bool is_valid_resume_response(const HeaderFields& headers, const crawl::Partial& partial,
                                            std::uint64_t committed);

// The crawl's remaining download budget (bytes), shared by all downloads.
struct DownloadBudget {
  std::uint64_t remaining = 0;
};

// What one download attempt took from the budget.
struct QuotaCharge {
  DownloadBudget* budget = nullptr;  // none: no limit
  std::uint64_t charged = 0;
};

// "The crawl reached the total download limit", kind QuotaExceeded,
// bytes_available() the bytes this download could have had (its charge plus what remained).
[[nodiscard]] Error download_quota_exceeded(std::uint64_t available);
// The `available` of a DownloadQuotaExceeded anywhere in the chain.
[[nodiscard]] std::optional<std::uint64_t> download_quota_available(const Error& error);

// Charges the growth of `total` beyond what is already charged; fails with
// download_quota_exceeded (changing nothing) when the budget is smaller.
// Without a budget it changes nothing. Returns `total`.
[[nodiscard]] Result<std::uint64_t> charge_download_quota(QuotaCharge& charge, std::uint64_t total);
// Gives the whole charge back (a download whose bytes will not be kept).
void refund_download_quota(QuotaCharge& charge);

}  // namespace moor::web

#pragma once

// The pieces of the DevTools protocol that need no connection: command texts,
// response matching, the page-load bookkeeping done from events, and the
// conversions between paused requests and the crawl's records. Stateless
// helpers on plain values; any thread.

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/json/value.h"
#include "moor-core/records/crawl_request.h"
#include "moor-core/records/crawl_store.h"

namespace moor::web {

// The answer to one browser request: status, the response header pairs in
// stored order (a name may repeat) and the body.
struct BrowserResponse {
  std::uint16_t status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  friend bool operator==(const BrowserResponse&, const BrowserResponse&) = default;
};

using SteadyInstant = std::chrono::steady_clock::time_point;

// What the browser's events told about the loading of pages. Emptied at the
// start of every page capture.
struct PageLoadTables {
  // Loader ids whose document reached DOMContentLoaded.
  std::set<std::string, std::less<>> loaded_loaders;
  // DevTools request id → loader id of HTTP(S) requests started and not yet
  // finished or failed.
  std::map<std::string, std::string, std::less<>> requests_in_flight;
  // Loader id → the latest start, finish or failure of one of its requests.
  std::map<std::string, SteadyInstant, std::less<>> last_network_activity;

  void clear() {
    loaded_loaders.clear();
    requests_in_flight.clear();
    last_network_activity.clear();
  }
};

// The compact text of one command: {"id", "method", "params"[, "sessionId"]}
// with keys in ascending byte order; "sessionId" only when `session_id` is
// not empty. Fails (kind Json) only for texts that are not UTF-8.
[[nodiscard]] Result<std::string> encode_cdp_command(std::uint64_t id, std::string_view method,
                                                     const json::Value& params, std::string_view session_id);

// True when `message` is the response to command `id`: its "id" member is a
// non-negative integer equal to `id` (a negative, fractional or text id never is).
[[nodiscard]] bool is_response_to(const json::Value& message, std::uint64_t id);

// What a command's response means: an "error" member that is not null fails
// with command_failed_error(method); otherwise a copy of "result", or null
// when there is none.
[[nodiscard]] Result<json::Value> command_result(const json::Value& response, std::string_view method);

// The event's method when `message` is an event (its "method" is a text), else empty.
[[nodiscard]] std::string_view event_method(const json::Value& message);

// Updates the tables from one received message (Page.lifecycleEvent
// "DOMContentLoaded", Network.requestWillBeSent for http(s) URLs with a
// loader id, Network.loadingFinished / loadingFailed of a request in flight);
// any other message, or a member of the wrong kind, changes nothing.
void apply_page_load_event(PageLoadTables& tables, const json::Value& message, SteadyInstant now);

// The Accept and Accept-Language values of a paused request's `headers`
// object: members are visited in ascending key order and the first whose
// name matches ignoring ASCII case decides; its value counts when it is a text
// of at most 8192 bytes without control characters other than tab. Null or a
// non-object gives neither.
[[nodiscard]] crawl::RequestHeaders capture_request_headers(const json::Value* headers);

// Image, Stylesheet, Font and Media (exact spelling) map to their
// destination; anything else, or a value that is not a text, is Other.
[[nodiscard]] crawl::RequestDestination destination_from_resource_type(const json::Value* resource_type);

// The header pairs as DevTools wants them: [{"name": n, "value": v}, ...] in order.
[[nodiscard]] json::Value::Array header_entries_json(const std::vector<std::pair<std::string, std::string>>& headers);

// Params of Fetch.failRequest with the reason "BlockedByClient".
[[nodiscard]] json::Value fail_request_params(std::string_view request_id);
// Params of Fetch.fulfillRequest: the body in padded standard Base64, the
// status and the header entries.
[[nodiscard]] json::Value fulfill_request_params(std::string_view request_id, const BrowserResponse& response);

}  // namespace moor::web

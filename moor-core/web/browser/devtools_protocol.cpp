/*
 * Translates between DevTools JSON and plain values, with no input or output of its own. Commands
 * are built by encode_cdp_command, and their answers are recognised by is_response_to and unpacked
 * by command_result. Events are folded into tables the caller owns, and the remaining functions
 * read a paused request or build the params that answer it. A member that is missing or of the
 * wrong kind is treated as absent, not as an error, so odd messages pass through without effect.
 */
#include "moor-core/web/browser/devtools_protocol.h"

#include <span>

#include "moor-core/crypto/encoding.h"
#include "moor-core/web/browser/browser_errors.h"

namespace moor::web {

namespace {

// Accepts null so that lookups can be chained without checks in between. The result points into
// the JSON value and is valid only while that value lives unchanged.
const std::string* string_member(const json::Value* object, std::string_view key) {
  if (object == nullptr) return nullptr;
  const json::Value* member = object->find(key);
  return member == nullptr ? nullptr : member->as_string();
}

// Folds only A to Z, independent of the locale; bytes from 0x80 up must match exactly.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

constexpr std::size_t kMaxHeaderValueBytes = 8192;

bool usable_header_value(std::string_view value) {
  if (value.size() > kMaxHeaderValueBytes) return false;
  for (char c : value) {
    // char may be signed: without the cast a UTF-8 byte such as 0xC3 would be negative, fall below
    // 0x20 and be refused as a control character.
    auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return false;
  }
  return true;
}

std::optional<std::string> header_value(const json::Value::Object& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (!equals_ignoring_ascii_case(key, name)) continue;
    const std::string* text = value.as_string();
    // The first matching name ends the search even when its value is unusable, so
    // {"Accept":1,"accept":"x"} gives nothing rather than "x".
    if (text == nullptr || !usable_header_value(*text)) return std::nullopt;
    return *text;
  }
  return std::nullopt;
}

}  // namespace

Result<std::string> encode_cdp_command(std::uint64_t id, std::string_view method, const json::Value& params,
                                       std::string_view session_id) {
  json::Value::Object command;
  command.emplace("id", id);
  command.emplace("method", std::string(method));
  command.emplace("params", params);
  // Left out before a session is attached, which addresses the command to the browser itself.
  if (!session_id.empty()) command.emplace("sessionId", std::string(session_id));
  return json::write_value(json::Value(std::move(command)));
}

bool is_response_to(const json::Value& message, std::uint64_t id) {
  const json::Value* member = message.find("id");
  // Events carry no id, so they end here.
  if (member == nullptr) return false;
  const std::uint64_t* number = member->as_unsigned();
  return number != nullptr && *number == id;
}

Result<json::Value> command_result(const json::Value& response, std::string_view method) {
  const json::Value* error = response.find("error");
  if (error != nullptr && !error->is_null()) return command_failed_error(method);
  const json::Value* result = response.find("result");
  // A reply without a result still counts as success and gives null.
  return result == nullptr ? json::Value() : *result;
}

// The view points into `message` and must not outlive it.
std::string_view event_method(const json::Value& message) {
  const std::string* method = string_member(&message, "method");
  return method == nullptr ? std::string_view() : std::string_view(*method);
}

void apply_page_load_event(PageLoadTables& tables, const json::Value& message, SteadyInstant now) {
  std::string_view method = event_method(message);
  const json::Value* params = message.find("params");
  if (method == "Page.lifecycleEvent") {
    const std::string* name = string_member(params, "name");
    const std::string* loader = string_member(params, "loaderId");
    if (name != nullptr && *name == "DOMContentLoaded" && loader != nullptr) tables.loaded_loaders.insert(*loader);
  } else if (method == "Network.requestWillBeSent") {
    const std::string* request_id = string_member(params, "requestId");
    const std::string* loader = string_member(params, "loaderId");
    const std::string* url = string_member(params == nullptr ? nullptr : params->find("request"), "url");
    if (request_id == nullptr || loader == nullptr || loader->empty() || url == nullptr) return;
    std::string_view text = *url;
    // Other schemes, such as data:, are not tracked, so they neither count as in flight nor
    // refresh the activity time.
    if (text.size() < 7 || !(text.starts_with("http://") || text.starts_with("https://"))) return;
    // Assigned, not inserted: DevTools repeats the request id when a request is redirected, so the
    // chain stays one entry and a single finish or failure closes it.
    tables.requests_in_flight[*request_id] = *loader;
    tables.last_network_activity[*loader] = now;
  } else if (method == "Network.loadingFinished" || method == "Network.loadingFailed") {
    const std::string* request_id = string_member(params, "requestId");
    if (request_id == nullptr) return;
    auto found = tables.requests_in_flight.find(*request_id);
    // Covers requests that were skipped above and those started before the tables were cleared.
    if (found == tables.requests_in_flight.end()) return;
    // Must come before the erase, since the loader id is read from the entry. A request started at
    // 1 s and finished at 2 s leaves its loader's activity at 2 s.
    tables.last_network_activity[found->second] = now;
    tables.requests_in_flight.erase(found);
  }
}

crawl::RequestHeaders capture_request_headers(const json::Value* headers) {
  crawl::RequestHeaders out;
  const json::Value::Object* object = headers == nullptr ? nullptr : headers->as_object();
  if (object == nullptr) return out;
  out.accept = header_value(*object, "accept");
  out.accept_language = header_value(*object, "accept-language");
  return out;
}

crawl::RequestDestination destination_from_resource_type(const json::Value* resource_type) {
  using D = crawl::RequestDestination;
  const std::string* type = resource_type == nullptr ? nullptr : resource_type->as_string();
  if (type == nullptr) return D::Other;
  if (*type == "Image") return D::Image;
  if (*type == "Stylesheet") return D::Style;
  if (*type == "Font") return D::Font;
  if (*type == "Media") return D::Media;
  return D::Other;
}

// An array of pairs keeps order and repeats: two Set-Cookie headers stay two entries, where an
// object keyed by name would hold one.
json::Value::Array header_entries_json(const std::vector<std::pair<std::string, std::string>>& headers) {
  json::Value::Array entries;
  entries.reserve(headers.size());
  for (const auto& [name, value] : headers) {
    entries.emplace_back(json::Value::Object{{"name", name}, {"value", value}});
  }
  return entries;
}

json::Value fail_request_params(std::string_view request_id) {
  return json::Value::Object{{"errorReason", "BlockedByClient"}, {"requestId", std::string(request_id)}};
}

json::Value fulfill_request_params(std::string_view request_id, const BrowserResponse& response) {
  // A body may hold any bytes but JSON text must be UTF-8, so the raw bytes go through Base64:
  // "a{}" followed by 0xFF becomes "YXt9/w==". The span only borrows the body for this call.
  std::span<const std::uint8_t> body(reinterpret_cast<const std::uint8_t*>(response.body.data()),
                                     response.body.size());
  return json::Value::Object{{"body", crypto::base64_encode(body)},
                             {"requestId", std::string(request_id)},
                             {"responseCode", static_cast<std::uint64_t>(response.status)},
                             {"responseHeaders", header_entries_json(response.headers)}};
}

}  // namespace moor::web

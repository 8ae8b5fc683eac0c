/*
 * Holds the checks around one fetch and the bookkeeping of a shared byte budget. The request
 * functions add headers only from values that are present. The entity tag and Vary rules treat a
 * value with control or non-ASCII bytes as absent, and the resume check builds on the entity tag
 * rule. A download charges its running total as it grows and can refund the whole charge, so
 * budget and charge change together.
 */
#include "moor-core/web/download/request_helpers.h"

#include <charconv>

#include "moor-core/texts/web_texts.h"

namespace moor::web {
namespace {

bool is_visible_text(std::string_view value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

void apply_request_headers(HttpRequest& request, const crawl::RequestHeaders& headers) {
  if (headers.accept) request.set_header("Accept", *headers.accept);
  if (headers.accept_language) request.set_header("Accept-Language", *headers.accept_language);
}

void add_conditional_headers(HttpRequest& request, const crawl::Resource& previous) {
  if (previous.etag) request.set_header("If-None-Match", *previous.etag);
  if (previous.last_modified) request.set_header("If-Modified-Since", *previous.last_modified);
}

void apply_http_credentials(const HttpCredentials& credentials, HttpRequest& request) {
  if (!credentials_apply_to(credentials, request.url())) return;
  if (credentials.authorization) request.set_header("Authorization", credentials.authorization->view(), true);
  if (credentials.cookie) request.set_header("Cookie", credentials.cookie->view(), true);
}

bool is_quoted_value(std::string_view text) { return !text.empty() && text.front() == '"'; }

std::optional<std::string> header_text(const HeaderFields& headers, std::string_view name) {
  const std::string* value = find_header(headers, name);
  if (value == nullptr || !is_visible_text(*value)) return std::nullopt;
  return *value;
}

std::optional<std::string> response_etag(const HeaderFields& headers) {
  std::optional<std::string> value = header_text(headers, "etag");
  if (!value || value->size() < 2) return std::nullopt;
  std::string_view tag = *value;
  // The prefix is stripped from the view only; the caller gets the value with W/, so a weak tag
  // never equals a strong one when compared.
  if (tag.starts_with("W/")) tag.remove_prefix(2);
  // After stripping, W/" leaves a single quote, which would pass as both the opening and the
  // closing one without this second length test.
  if (tag.size() < 2 || tag.front() != '"' || tag.back() != '"') return std::nullopt;
  // Tab matters here, as header_text lets it through; the other control characters were already
  // turned away there.
  for (char c : tag.substr(1, tag.size() - 2)) {
    if (c == '"' || c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') return std::nullopt;
  }
  return value;
}

bool response_varies_on_all(const HeaderFields& headers) {
  for (const auto& [name, value] : headers) {
    // A value with stray bytes is skipped as a whole, and later Vary fields are still read.
    if (name != "vary" || !is_visible_text(value)) continue;
    std::string_view rest = value;
    for (;;) {
      const std::size_t comma = rest.find(',');
      // On the last item comma is npos, and substr then takes the whole rest.
      if (trim(rest.substr(0, comma)) == "*") return true;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return false;
}

bool is_valid_resume_response(const HeaderFields& headers, const crawl::Partial& partial, std::uint64_t committed) {
  // Keeps the unsigned subtractions below from wrapping and turns away a partial with nothing left
  // to fetch.
  if (partial.length == 0 || committed >= partial.length) return false;
  const std::string* range = find_header(headers, "content-range");
  // With 100 of 1000 bytes committed this is "bytes 100-999/1000": the last position is inclusive,
  // hence length - 1.
  const std::string expected = "bytes " + std::to_string(committed) + "-" + std::to_string(partial.length - 1) + "/" +
                               std::to_string(partial.length);
  if (range == nullptr || *range != expected) return false;
  const std::optional<std::uint64_t> length = declared_content_length(headers);
  if (!length || *length != partial.length - committed) return false;
  if (const std::string* encoding = find_header(headers, "content-encoding");
      encoding != nullptr && *encoding != "identity") {
    return false;
  }
  const std::optional<std::string> etag = response_etag(headers);
  return etag && *etag == partial.etag;
}

Error download_quota_exceeded(std::uint64_t available) {
  Error error(ErrorKind::QuotaExceeded, texts::kCrawlReachedTotalDownloadLimit.str());
  error.set_bytes_available(available);
  return error;
}

std::optional<std::uint64_t> download_quota_available(const Error& error) {
  const Error* found = error.find([](const Error& e) { return e.kind() == ErrorKind::QuotaExceeded; });
  if (found == nullptr) return std::nullopt;
  return found->bytes_available();
}

Result<std::uint64_t> charge_download_quota(QuotaCharge& charge, std::uint64_t total) {
  if (charge.budget == nullptr) return total;
  // At total 900 with 600 already charged, 300 more are needed. A total below the charge needs
  // nothing and gives no bytes back.
  const std::uint64_t need = total > charge.charged ? total - charge.charged : 0;
  // Checked before either counter changes, so after a failure the earlier charge can still be
  // refunded exactly.
  if (charge.budget->remaining < need) return download_quota_exceeded(charge.charged + charge.budget->remaining);
  charge.budget->remaining -= need;
  charge.charged += need;
  return total;
}

void refund_download_quota(QuotaCharge& charge) {
  if (charge.budget != nullptr) charge.budget->remaining += charge.charged;
  // Zeroing the charge makes a second refund add nothing.
  charge.charged = 0;
}

}  // namespace moor::web

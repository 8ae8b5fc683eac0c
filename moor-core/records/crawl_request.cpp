#include "moor-core/records/crawl_request.h"

#include "moor-core/json/record_registry.h"

namespace moor::crawl {
namespace {

// Absent sorts before present; present values by their bytes.
int compare_optional(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a || !b) return static_cast<int>(a.has_value()) - static_cast<int>(b.has_value());
  return a->compare(*b);
}

}  // namespace

bool request_key_less(const SavedRequestKey& a, const SavedRequestKey& b) {
  if (const int c = a.url.href().compare(b.url.href()); c != 0) return c < 0;
  if (const int c = compare_optional(a.headers.accept, b.headers.accept); c != 0) return c < 0;
  return compare_optional(a.headers.accept_language, b.headers.accept_language) < 0;
}

namespace detail {

bool read_request_key_text(json::Reader& r, std::string_view text, SavedRequestKey& key) {
  auto url = Url::parse(text);
  // The untagged codec replaces this message by its own.
  if (!url) return r.fail_custom(url.error().text());
  key.url = std::move(*url);
  return true;
}

std::string request_key_text(const SavedRequestKey& key) { return key.url.href(); }

}  // namespace detail

Result<SavedRequestKey> decode_saved_request_key(std::string_view document) {
  return json::decode<SavedRequestKey>(document);
}

Result<std::string> encode_saved_request_key(const SavedRequestKey& key) { return json::encode(key); }

MOOR_JSON_REGISTER_RECORD(RequestHeaders, "RequestHeaders");
MOOR_JSON_REGISTER_RECORD(SavedRequestKey, "SavedRequestKey");
MOOR_JSON_REGISTER_RECORD(CrawlJob, "CrawlJob");

}  // namespace moor::crawl

std::size_t std::hash<moor::crawl::SavedRequestKey>::operator()(
    const moor::crawl::SavedRequestKey& key) const noexcept {
  // Each part's presence goes in too, so that an absent value and an empty
  // one hash apart as they compare apart.
  const std::hash<std::string_view> text;
  std::size_t h = text(key.url.href());
  const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  for (const auto* part : {&key.headers.accept, &key.headers.accept_language}) {
    mix(part->has_value() ? text(**part) : 0);
    mix(part->has_value() ? 1 : 2);
  }
  return h;
}

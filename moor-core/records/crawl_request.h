#pragma once

// The crawl's request records: the queue entry `CrawlJob` with its
// `ResourceRole`, the request header values `RequestHeaders` that belong to a
// request's identity, and the request key `SavedRequestKey`. They live inside
// the crawl state ("crawl.json"), the crawl report and the crawl store.
//
// Threads: plain values; the codecs are stateless and run on any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/json/record.h"
#include "moor-core/json/url_codec.h"
#include "moor-core/url/url.h"

namespace moor::crawl {

// Why an entry is in the queue. The written names and their order (which the
// unknown-variant error lists) are part of the checkpoint format.
enum class ResourceRole : std::uint8_t { Start, Seed, Page, Asset, Runtime, Sitemap, Robots };
constexpr auto json_enum(ResourceRole) {
  using R = ResourceRole;
  return json::variants<R>({{R::Start, "Start"},
                            {R::Seed, "Seed"},
                            {R::Page, "Page"},
                            {R::Asset, "Asset"},
                            {R::Runtime, "Runtime"},
                            {R::Sitemap, "Sitemap"},
                            {R::Robots, "Robots"}});
}

// The Accept and Accept-Language values a request was made with. An empty
// text is a present value, distinct from an absent one. Both keys are always
// written (null when absent); in the array form either element may be missing.
struct RequestHeaders {
  std::optional<std::string> accept;
  std::optional<std::string> accept_language;

  // Neither value present (records that may leave the headers out do so then).
  [[nodiscard]] bool empty() const { return !accept && !accept_language; }
  friend bool operator==(const RequestHeaders&, const RequestHeaders&) = default;

  static constexpr auto json_record() {
    using namespace json;  // NOLINT
    using H = RequestHeaders;
    return record<H>("RequestHeaders", field("accept", &H::accept).defaulted(),
                     field("accept_language", &H::accept_language).defaulted());
  }
};

// The identity of one request: its URL and its request header values. Two
// keys are equal when their URL texts are equal byte for byte and both header
// values are equal (absent equals only absent); the hash covers the same.
//
// JSON: read from a bare URL text (both values absent) or from the object
// form {"url", "headers"} (headers may be missing; not as an array); anything
// else fails with "data did not match any variant of untagged enum
// SavedRequestKey", whatever the cause. Always written in the object form.
struct SavedRequestKey {
  Url url;
  RequestHeaders headers;

  friend bool operator==(const SavedRequestKey&, const SavedRequestKey&) = default;

  // The object form alone ("Request").
  static constexpr auto json_record() {
    using namespace json;  // NOLINT
    using K = SavedRequestKey;
    return record<K>("Request", field("url", &K::url), field("headers", &K::headers).defaulted()).object_only();
  }
};

// A total order (URL text, then Accept, then Accept-Language, an absent value
// before a present one), so that sets of keys can be written reproducibly.
[[nodiscard]] bool request_key_less(const SavedRequestKey& a, const SavedRequestKey& b);

namespace detail {
bool read_request_key_text(json::Reader& r, std::string_view text, SavedRequestKey& key);
std::string request_key_text(const SavedRequestKey& key);
}  // namespace detail

// The key's codec (found by json::default_codec through argument lookup).
constexpr auto json_codec(std::type_identity<SavedRequestKey>) {
  using namespace json;  // NOLINT
  return untagged<SavedRequestKey>("SavedRequestKey", RecordCodec<SavedRequestKey>{},
                                   TextFormCodec<SavedRequestKey>{"a string", &detail::read_request_key_text,
                                                                  &detail::request_key_text},
                                   RecordCodec<SavedRequestKey>{});
}

// One crawl queue entry (its errors call it "struct Job"): the URL to fetch,
// its link depth, why it is fetched and its request header values. `headers`
// may be missing (both values absent) but not null; the array form needs the
// first three elements.
struct CrawlJob {
  Url url;
  std::uint64_t depth = 0;
  ResourceRole role = ResourceRole::Start;
  RequestHeaders headers;

  friend bool operator==(const CrawlJob&, const CrawlJob&) = default;

  static constexpr auto json_record() {
    using namespace json;  // NOLINT
    return record<CrawlJob>("Job", field("url", &CrawlJob::url), field("depth", &CrawlJob::depth, usize),
                            field("role", &CrawlJob::role), field("headers", &CrawlJob::headers).defaulted());
  }
};

// Whole-document reader of one key; a JsonError (kind Json) on failure.
Result<SavedRequestKey> decode_saved_request_key(std::string_view document);
// The object form, compact. Fails only for header texts that are not UTF-8.
Result<std::string> encode_saved_request_key(const SavedRequestKey& key);

}  // namespace moor::crawl

template <>
struct std::hash<moor::crawl::SavedRequestKey> {
  std::size_t operator()(const moor::crawl::SavedRequestKey& key) const noexcept;
};

/*
 * Lists a bucket page by page and turns the replies into checked entries. list_s3_bucket holds a
 * cursor whose kind picks the page function: Objects and Versions continue a listing, Start
 * follows the settings. A page function sends one request, converts its entries and makes sure the
 * truncation flag agrees with the continuation markers before it returns the next cursor. The loop
 * checks the entries against prefix and length limits, charges them to the budget, and ends at a
 * page without a cursor or, in FirstObject mode, at the first entry with an ETag.
 */
#include "moor-core/s3/s3_listing.h"

// g++ 12 wrongly reports Asio's coroutine frame operator delete as mismatched
// with its operator new once a coroutine call is inlined (-O2).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <set>

#include "moor-core/cancel/cancel_async.h"
#include "moor-core/s3/s3_request_error.h"
#include "moor-core/snapshot/listing_limits.h"
#include "moor-core/texts/job_texts.h"
#include "moor-core/texts/s3_texts.h"

namespace moor::s3 {

namespace asio = boost::asio;

namespace {

constexpr std::size_t kMaxKeyBytes = 1024;

Error invalid_listing() { return Error(texts::kS3ReturnedIncompleteOrInvalidListing); }

// Treats an empty marker like a missing one, so the flag checks below have two states to compare
// instead of three.
std::optional<std::string> non_empty(std::optional<std::string> text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

}  // namespace

Result<std::string> require_listed_text(const std::optional<std::string>& text) {
  if (!text || text->empty()) return invalid_listing();
  return *text;
}

asio::awaitable<Result<ListingPage>> list_s3_objects_page(const SourceConfig& settings, S3Client& client,
                                                          std::optional<std::string> continuation_token) {
  std::optional<std::string> prefix;
  // With an empty root the request gets no prefix, rather than an empty one.
  if (!settings.root.empty()) prefix = settings.root;
  S3Outcome<ListObjectsV2Reply> out =
      co_await client.list_objects_v2(settings.host, std::move(prefix), std::move(continuation_token));
  if (out.index() == 1) co_return s3_request_error(texts::kCouldNotListS3Objects, std::get<1>(out));
  ListObjectsV2Reply& reply = std::get<0>(out);
  const bool url = reply.encoding_type == "url";
  ListingPage page;
  for (ListedContents& c : reply.contents) {
    CO_TRY(checked, check_s3_listing_entry(c, url));
    ListedObject entry;
    entry.key = std::move(checked.key);
    entry.last_modified = std::move(checked.last_modified);
    entry.etag = std::move(checked.etag);
    entry.size = static_cast<std::uint64_t>(checked.size);
    page.entries.push_back(std::move(entry));
  }
  // Without the flag a partial listing could pass for a complete one, so its absence is an error
  // and not read as "false".
  if (!reply.is_truncated) co_return invalid_listing();
  const std::optional<std::string> token = non_empty(std::move(reply.next_continuation_token));
  // A truncated page without a token could not be continued, and a token on a complete page
  // contradicts the flag. Both are refused.
  if (token.has_value() != *reply.is_truncated) co_return invalid_listing();
  if (token) page.next = ListingCursor{ListingCursor::Kind::Objects, *token, std::nullopt};
  co_return page;
}

asio::awaitable<Result<ListingPage>> list_s3_versions_page(const SourceConfig& settings, S3Client& client,
                                                           std::optional<std::string> key_marker,
                                                           std::optional<std::string> version_id_marker) {
  std::optional<std::string> prefix;
  if (!settings.root.empty()) prefix = settings.root;
  S3Outcome<ListObjectVersionsReply> out =
      co_await client.list_object_versions(settings.host, std::move(prefix), std::move(key_marker),
                                           std::move(version_id_marker));
  if (out.index() == 1) co_return s3_request_error(texts::kCouldNotListS3ObjectVersions, std::get<1>(out));
  ListObjectVersionsReply& reply = std::get<0>(out);
  const bool url = reply.encoding_type == "url";
  ListingPage page;
  // Versions go first, then delete markers. The second pass skips the object check, so a marker
  // keeps no ETag, which is what tells it from an object later.
  for (int pass = 0; pass < 2; ++pass) {
    for (ListedVersion& v : pass == 0 ? reply.versions : reply.delete_markers) {
      ListedObject entry;
      CO_TRY(key, decode_listed_key(v.key, url));
      entry.key = std::move(key);
      CO_TRY(version, require_listed_text(v.version_id));
      entry.version_id = std::move(version);
      if (!v.is_latest || !v.last_modified) co_return invalid_listing();
      entry.is_latest = v.is_latest;
      entry.last_modified = std::move(*v.last_modified);
      if (pass == 0) {
        CO_TRY(object, check_listed_object(v.size, v.etag));
        entry.etag = std::move(object.first);
        entry.size = static_cast<std::uint64_t>(object.second);
      }
      page.entries.push_back(std::move(entry));
    }
  }
  if (!reply.is_truncated) co_return invalid_listing();
  const std::optional<std::string> next_key = non_empty(std::move(reply.next_key_marker));
  const std::optional<std::string> next_version = non_empty(std::move(reply.next_version_id_marker));
  if (next_key) {
    // A cursor needs the flag and both markers together: a next key with no next version is
    // refused even when the page says it is truncated.
    if (!*reply.is_truncated || !next_version) co_return invalid_listing();
    // Decoded with the same flag as the keys, so the cursor holds the plain key.
    CO_TRY(marker, decode_listed_key(next_key, url));
    page.next = ListingCursor{ListingCursor::Kind::Versions, std::move(marker), next_version};
  } else if (*reply.is_truncated || next_version) {
    co_return invalid_listing();
  }
  co_return page;
}

asio::awaitable<Result<std::vector<ListedObject>>> list_s3_bucket(const SourceConfig& settings,
                                                                  std::shared_ptr<S3Client> client,
                                                                  JobProgressSink* progress, ListingMode mode) {
  // One budget for the whole listing, not one per page, so splitting a listing into many pages
  // does not widen it.
  snapshot::ListingLimits limits = snapshot::new_listing_limits();
  std::set<ListingCursor> seen;
  std::vector<ListedObject> kept;
  ListingCursor cursor;
  for (;;) {
    CO_TRY(time_left, snapshot::listing_time_left(limits));
    (void)time_left;  // requests are bounded by the client's own time-outs
    // The page coroutine starts when it is awaited below and refers to `settings` and `*client`.
    // The shared_ptr parameter keeps the client alive; the caller must keep `settings` alive until
    // the listing ends.
    asio::awaitable<Result<ListingPage>> request =
        cursor.kind == ListingCursor::Kind::Objects
            ? list_s3_objects_page(settings, *client, cursor.token_or_key_marker)
        : cursor.kind == ListingCursor::Kind::Versions
            ? list_s3_versions_page(settings, *client, cursor.token_or_key_marker, cursor.version_id_marker)
        : settings.s3.include_versions ? list_s3_versions_page(settings, *client, std::nullopt, std::nullopt)
                                       : list_s3_objects_page(settings, *client, std::nullopt);
    Result<ListingPage> page = co_await race_with_cancellation(std::move(request));
    if (!page) co_return std::move(page).error();
    // A cancellation can arrive while the reply wins the race, so the token is tested once more
    // before the page is used.
    if (Result<void> c = check_cancelled(); !c) co_return std::move(c).error();
    // An empty last page is fine, as for a bucket with no objects; an empty page that promises
    // more is refused.
    if (page->entries.empty() && page->next) co_return invalid_listing();
    for (ListedObject& entry : page->entries) {
      if (entry.key.size() > kMaxKeyBytes || !entry.key.starts_with(settings.root) ||
          (entry.version_id && entry.version_id->size() > kMaxKeyBytes)) {
        co_return invalid_listing();
      }
      // The charge is key plus version id: a 10-byte key with a 20-byte version id costs 30.
      const std::uint64_t bytes = entry.key.size() + (entry.version_id ? entry.version_id->size() : 0);
      if (Result<void> c = snapshot::charge_listing_entry(limits, bytes); !c) co_return std::move(c).error();
      // Delete markers are passed over here and nothing is kept, so a bucket without objects gives
      // an empty result, not an error.
      if (mode == ListingMode::FirstObject) {
        if (entry.etag) co_return std::vector<ListedObject>{std::move(entry)};
        continue;
      }
      kept.push_back(std::move(entry));
    }
    if (progress != nullptr) {
      report_job_progress(*progress, kept.size(), std::nullopt, texts::kListingS3Objects.text(),
                          texts::kFiles.text());
    }
    if (!page->next) co_return kept;
    // The set holds the cursors followed so far, so a cycle such as A, B, A is caught as well as a
    // page that points to itself. It stores a copy, which leaves the original free to be moved
    // below.
    if (!seen.insert(*page->next).second) co_return invalid_listing();
    cursor = std::move(*page->next);
  }
}

}  // namespace moor::s3

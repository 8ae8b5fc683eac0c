#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "moor-core/base/result.h"

namespace moor::s3 {

// One object entry of a ListObjectsV2 page, as the reply gave it: every
// field may be missing. (The entries a whole listing keeps are ListedObject,
// s3_listing.h.)
struct ListedContents {
  std::optional<std::string> key;
  // The S3 client's date-time text of LastModified: RFC 3339 in UTC, or the
  // seconds since 1970 when the time cannot be written in that form.
  std::optional<std::string> last_modified;
  std::optional<std::string> etag;
  std::optional<std::int64_t> size;
};

// A listing entry that passed the checks.
struct CheckedListedObject {
  std::string key;
  std::string last_modified;
  std::string etag;
  std::int64_t size = 0;
};

// The object's key: with `url_encoded` (the page was asked for with
// encoding-type=url) "+" becomes a space and "%XX" escapes are decoded first;
// the decoded bytes must be UTF-8 (else kind InvalidData, "invalid utf-8
// sequence in a listed key"). A missing or empty key fails with "S3 returned
// an incomplete or invalid listing" (thread's language). Any thread.
[[nodiscard]] Result<std::string> decode_listed_key(const std::optional<std::string>& key, bool url_encoded);

// (ETag, size), or the listing error above when the size is missing or
// negative or the ETag is missing or empty. Any thread.
[[nodiscard]] Result<std::pair<std::string, std::int64_t>> check_listed_object(
    std::optional<std::int64_t> size, const std::optional<std::string>& etag);

// The key (decode_listed_key), the last-modified text (which must be
// present), then check_listed_object; the first failure is returned. Callers
// check a page's entries in order and stop at the first error. Any thread.
[[nodiscard]] Result<CheckedListedObject> check_s3_listing_entry(const ListedContents& entry, bool url_encoded);

}  // namespace moor::s3

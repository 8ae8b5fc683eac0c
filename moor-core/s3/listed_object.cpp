/*
 * Turns the optional fields of one listing entry into a checked object or the first error found.
 * check_s3_listing_entry runs the key, the date and then size with ETag through the helpers.
 */
#include "moor-core/s3/listed_object.h"

#include <algorithm>

#include "moor-core/json/reader.h"
#include "moor-core/texts/s3_texts.h"
#include "moor-core/url/percent_encoding.h"

namespace moor::s3 {
namespace {

Error invalid_listing() { return Error(texts::kS3ReturnedIncompleteOrInvalidListing); }

}  // namespace

Result<std::string> decode_listed_key(const std::optional<std::string>& key, bool url_encoded) {
  if (!key || key->empty()) return invalid_listing();
  if (!url_encoded) return *key;
  std::string plus_as_space = *key;
  // Must precede the percent decoding: "a+b%2Bc" becomes "a b%2Bc" and then "a b+c", whereas the
  // reverse order would turn the escaped plus into a space too.
  std::replace(plus_as_space.begin(), plus_as_space.end(), '+', ' ');
  std::string decoded = url::percent_decode(plus_as_space);
  // Tested on the decoded bytes, since the escapes can hide an invalid sequence.
  if (!json::is_valid_utf8(decoded)) return Error(ErrorKind::InvalidData, "invalid utf-8 sequence in a listed key");
  return decoded;
}

Result<std::pair<std::string, std::int64_t>> check_listed_object(std::optional<std::int64_t> size,
                                                                 const std::optional<std::string>& etag) {
  // A size of 0 passes: an empty object is a valid entry.
  if (!size || *size < 0 || !etag || etag->empty()) return invalid_listing();
  return std::pair<std::string, std::int64_t>(*etag, *size);
}

Result<CheckedListedObject> check_s3_listing_entry(const ListedContents& entry, bool url_encoded) {
  std::string key = TRY(decode_listed_key(entry.key, url_encoded));
  if (!entry.last_modified) return invalid_listing();
  auto [etag, size] = TRY(check_listed_object(entry.size, entry.etag));
  return CheckedListedObject{std::move(key), *entry.last_modified, std::move(etag), size};
}

}  // namespace moor::s3

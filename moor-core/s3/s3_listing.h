#pragma once

// The complete listing of a bucket under the project's prefix, read before
// anything is downloaded: current objects (ListObjectsV2) or every version
// and delete marker (ListObjectVersions), paged until the service says it is
// complete, every entry charged to the remote-listing budget, malformed,
// inconsistent or looping replies refused ("S3 returned an incomplete or
// invalid listing"), entries in the service's order.
//
// Threads: the coroutines run on the job's single-threaded io_context; each
// page wait is raced against the thread's current token.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "moor-core/base/result.h"
#include "moor-core/records/profile.h"
#include "moor-core/s3/listed_object.h"
#include "moor-core/s3/s3_client.h"
#include "moor-core/transfer/job_progress.h"

namespace moor::s3 {

struct ListedObject {
  std::string key;                        // decoded; 1 to 1024 bytes; starts with the prefix
  std::string last_modified;              // format_s3_last_modified
  std::optional<std::string> version_id;  // only in a versions listing
  std::optional<std::string> etag;        // absent exactly for delete markers
  std::uint64_t size = 0;                 // meaningless for delete markers
  std::optional<bool> is_latest;          // only in a versions listing

  friend bool operator==(const ListedObject&, const ListedObject&) = default;
};

struct ListingCursor {
  enum class Kind : std::uint8_t { Start, Objects, Versions } kind = Kind::Start;
  std::string token_or_key_marker;
  std::optional<std::string> version_id_marker;

  friend auto operator<=>(const ListingCursor&, const ListingCursor&) = default;
};

struct ListingPage {
  std::vector<ListedObject> entries;
  std::optional<ListingCursor> next;
};

enum class ListingMode : std::uint8_t {
  All,          // every entry (the bucket backup)
  FirstObject,  // stop at the first entry with an ETag (the connection check)
};

// Lists the bucket (`host`) under the prefix (`root`), versions when
// `s3.include_versions`. With `progress`, reports "Listing S3 objects" and
// the count of entries kept after every page. Failures: Cancelled; the
// listing budget's texts ("Remote directory listing exceeded its size
// limit", "Remote directory entry is too large", "Remote directory listing
// timed out"); the invalid-listing text; a failed request as "Could not list
// S3 objects" / "Could not list S3 object versions" and the diagnosis; the
// UTF-8 error of a key that does not decode.
boost::asio::awaitable<Result<std::vector<ListedObject>>> list_s3_bucket(const SourceConfig& settings,
                                                                         std::shared_ptr<S3Client> client,
                                                                         JobProgressSink* progress,
                                                                         ListingMode mode = ListingMode::All);

// One page of each kind (no cancellation race of their own). Keys are
// checked with decode_listed_key and objects with check_listed_object
// (listed_object.h).
boost::asio::awaitable<Result<ListingPage>> list_s3_objects_page(const SourceConfig& settings, S3Client& client,
                                                                 std::optional<std::string> continuation_token);
boost::asio::awaitable<Result<ListingPage>> list_s3_versions_page(const SourceConfig& settings, S3Client& client,
                                                                  std::optional<std::string> key_marker,
                                                                  std::optional<std::string> version_id_marker);

// Present and not empty.
[[nodiscard]] Result<std::string> require_listed_text(const std::optional<std::string>& text);

}  // namespace moor::s3

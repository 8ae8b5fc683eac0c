#pragma once

// The lines of "s3-index.jsonl", the index of an S3 backup: one
// `IndexHeader` line, then one `IndexEntry` line per stored object, version
// or delete marker. Every line is the record's compact text and a line feed,
// at most kIndexLineMaxBytes long. The stored content of an object lies in
// the archive under s3_object_file_path(key, version id).
//
// Threads: plain values and stateless functions; any thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/json/record.h"

namespace moor::s3 {

inline constexpr std::uint32_t kIndexFormat = 1;
// The longest line, its line feed included.
inline constexpr std::size_t kIndexLineMaxBytes = 131072;

struct IndexHeader {
  std::uint32_t format = kIndexFormat;
  std::string bucket;
  std::string prefix;  // "" for the whole bucket
  std::string region;
  bool includes_versions = false;  // versions and delete markers were backed up

  friend bool operator==(const IndexHeader&, const IndexHeader&) = default;

  static constexpr auto json_record() {
    using namespace json;  // NOLINT
    using H = IndexHeader;
    return record<H>("IndexHeader", field("format", &H::format), field("bucket", &H::bucket),
                     field("prefix", &H::prefix), field("region", &H::region),
                     field("includes_versions", &H::includes_versions));
  }
};

// The stored content of one object or version. Its keys stand in the entry's
// own object; the maps are written in ascending byte order of their names.
struct IndexObject {
  std::string file;  // s3_object_file_path(key, version id)
  std::uint64_t size = 0;
  std::string etag;                             // as the service returned it
  std::string sha256;                           // of the stored content, lower-case hexadecimal
  std::map<std::string, std::string> headers;   // kept response headers, lower-case names
  std::map<std::string, std::string> metadata;  // user-defined metadata

  friend bool operator==(const IndexObject&, const IndexObject&) = default;

  static constexpr auto json_record() {
    using namespace json;  // NOLINT
    using O = IndexObject;
    return record<O>("IndexObject", field("file", &O::file), field("size", &O::size), field("etag", &O::etag),
                     field("sha256", &O::sha256), field("headers", &O::headers), field("metadata", &O::metadata))
        .object_only();
  }
};

// One object, version or delete marker. `version_id` and `is_latest` are
// always written (null when absent); the object part is left out for a
// delete marker.
//
// Reading departs from the record rules: object form only ("invalid type:
// ..., expected struct IndexEntry" for anything else); the five entry keys
// are read as usual; the line's other keys are read as the object part, and
// when they do not make one (a key missing or doubled, a wrong type) the entry
// simply has none, without an error.
struct IndexEntry {
  std::string key;
  std::optional<std::string> version_id;
  std::optional<bool> is_latest;
  std::string last_modified;  // format_s3_last_modified
  bool delete_marker = false;
  std::optional<IndexObject> object;

  friend bool operator==(const IndexEntry&, const IndexEntry&) = default;

  // The entry's own keys; the object part is the codec's (IndexEntryCodec).
  static constexpr auto json_record() {
    using namespace json;  // NOLINT
    using E = IndexEntry;
    return record<E>("IndexEntry", field("key", &E::key), field("version_id", &E::version_id),
                     field("is_latest", &E::is_latest), field("last_modified", &E::last_modified),
                     field("delete_marker", &E::delete_marker))
        .object_only();
  }
};

struct IndexEntryCodec {
  bool read(json::Reader& r, IndexEntry& entry) const;
  void write(json::Writer& w, const IndexEntry& entry) const;
};
constexpr IndexEntryCodec json_codec(std::type_identity<IndexEntry>) { return {}; }

// Whole-line readers (the line without its line feed); a JsonError (kind
// Json) on failure.
Result<IndexHeader> decode_s3_index_header(std::string_view line);
Result<IndexEntry> decode_s3_index_entry(std::string_view line);

// The line of a record: its compact text and a line feed. A compact text of
// kIndexLineMaxBytes or more is refused with "The S3 index is invalid or does
// not match the archive contents" (kind Message, the thread's language); a
// text that is not UTF-8 fails with the writer's error (kind Json).
Result<std::string> encode_s3_index_header(const IndexHeader& header);
Result<std::string> encode_s3_index_entry(const IndexEntry& entry);

// "objects/" and the lower-case hexadecimal SHA-256 of the compact JSON
// array [key, version id or null], escapes included. Fails only for a key or
// version id that is not UTF-8 (kind Json).
Result<std::string> s3_object_file_path(std::string_view key, const std::optional<std::string>& version_id);

// A UTC instant as an S3 reply gives it: whole seconds since 1970-01-01
// 00:00 UTC (negative before) and the nanoseconds into that second
// (0 to 999999999). Seconds, not nanoseconds since 1970: a listing may carry
// any year from 0000 to 9999, far outside what 64 bits of nanoseconds hold.
struct S3Instant {
  std::chrono::sys_seconds seconds{};
  std::uint32_t nanoseconds = 0;

  friend bool operator==(const S3Instant&, const S3Instant&) = default;
};

// The RFC 3339 form of `last_modified` in UTC: "YYYY-MM-DDTHH:MM:SS", then a
// point and the fraction down to microseconds without trailing zeros (only
// when at least one microsecond), then "Z". RFC 3339 has only the years 0000
// to 9999: an instant outside them is written as its whole seconds since 1970
// in decimal ("-62167219201", "253402300800").
[[nodiscard]] std::string format_s3_last_modified(S3Instant time);

}  // namespace moor::s3

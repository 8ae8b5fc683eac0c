#pragma once

// Reading the XML replies of the S3 service: the two listings and the error
// document. A reply that is not well-formed XML, has a document type
// declaration, has another root element, or holds a number, boolean or
// timestamp that does not parse fails (the caller reports it as a reply that
// did not parse); members that are simply missing stay absent.
//
// Threads: stateless; any thread.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/records/s3_index.h"
#include "moor-core/s3/s3_client.h"

namespace moor::s3 {

[[nodiscard]] Result<ListObjectsV2Reply> parse_list_objects_v2(std::string_view xml);
[[nodiscard]] Result<ListObjectVersionsReply> parse_list_object_versions(std::string_view xml);
// The <Code> of an <Error> document; nothing for any other body.
[[nodiscard]] std::optional<std::string> parse_error_code(std::string_view xml);

// An ISO 8601 / RFC 3339 date-time ("2024-05-01T10:20:30.5Z", an offset
// from -23:59 to +23:59 instead of Z also read) as a UTC instant; any
// four-digit year, so an offset can carry it just outside 0000 to 9999.
// Digits of the fraction past nanoseconds are read and dropped.
[[nodiscard]] Result<S3Instant> parse_s3_timestamp(std::string_view text);

}  // namespace moor::s3

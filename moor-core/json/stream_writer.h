#pragma once

// The compact writer of free JSON values to a byte stream: a document
// written in pieces as its members and elements come, not built whole in
// memory first. The bytes are those of write_value (compact).
//
// Errors: a text that is not UTF-8, or the sink's own failure, as a
// JsonError without a position whose message is the failure's text; as an
// Error it is of kind Json, with the sink's error (a full disk, say) kept as
// its cause. After an error the stream holds a partial document: callers
// stop writing. Thread: the caller's; the sink is used by one thread.

#include <span>
#include <string_view>

#include "moor-core/base/byte_stream.h"
#include "moor-core/base/result.h"
#include "moor-core/json/value.h"

namespace moor::json {

// A text as a JSON string (quotes and escapes).
[[nodiscard]] Result<void> write_json_string(ByteSink& sink, std::string_view text);

// One member of a free JSON object: a comma unless it is the first member,
// the key as a JSON string, a colon, the value. The caller writes the braces
// and passes the members in ascending byte order of their keys.
[[nodiscard]] Result<void> write_json_map_key(ByteSink& sink, bool first, std::string_view key, const Value& value);

// A free JSON array of `items`, brackets included, one element at a time.
[[nodiscard]] Result<void> write_json_array(ByteSink& sink, std::span<const Value> items);

}  // namespace moor::json

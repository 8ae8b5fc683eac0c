#include "moor-core/json/stream_writer.h"

#include <string>

#include "moor-core/json/json_error.h"
#include "moor-core/json/writer.h"

namespace moor::json {
namespace {

// The sink's failure as the writer's JsonError, the failure kept as cause.
Error stream_error(const Error& cause) {
  Error error = JsonError{cause.text()}.to_error();
  error.set_cause(cause);
  return error;
}

Result<void> put(ByteSink& sink, std::string_view bytes) {
  if (Result<void> written = sink.write(as_bytes(bytes)); !written) return stream_error(written.error());
  return ok();
}

// The compact bytes of `value`, or the writer's error (a text not UTF-8).
Result<std::string> compact(const Value& value) { return write_value(value); }

}  // namespace

Result<void> write_json_string(ByteSink& sink, std::string_view text) { return put(sink, TRY(compact(Value(text)))); }

Result<void> write_json_map_key(ByteSink& sink, bool first, std::string_view key, const Value& value) {
  std::string member = first ? "" : ",";
  member += TRY(compact(Value(key)));
  member += ':';
  member += TRY(compact(value));
  return put(sink, member);
}

Result<void> write_json_array(ByteSink& sink, std::span<const Value> items) {
  TRY(put(sink, "["));
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string element = i == 0 ? "" : ",";
    element += TRY(compact(items[i]));
    TRY(put(sink, element));
  }
  return put(sink, "]");
}

}  // namespace moor::json

#pragma once

// A table of the records by the names their documents give them, for the
// table-driven record tests: each entry reads a whole document and writes it
// back compact. Record modules register their records where they are defined:
//
//   MOOR_JSON_REGISTER_RECORD(FileRecord, "FileRecord");
//   MOOR_JSON_REGISTER_ROUND_TRIP("Job", [](std::string_view doc) -> Result<std::string> {...});
//
// Registration runs during static initialisation; the table is read-only
// afterwards, so lookups are safe from any thread.

#include <string>
#include <string_view>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/json/record.h"

namespace moor::json {

// Reads a whole document and writes the value back compact.
using RoundTrip = Result<std::string> (*)(std::string_view document);

// Adds a record. Names are the records' own names (as their documents and
// case files call them) and must be unique: a second registration of a name
// keeps the first and is listed by duplicate_record_names(), which the case
// runner reports as a failure. Returns true (for static initialisers).
bool register_record(std::string_view name, RoundTrip round_trip);
[[nodiscard]] std::vector<std::string> duplicate_record_names();
// The record's round trip, or null when no record of that name is linked in.
[[nodiscard]] RoundTrip find_record(std::string_view name);
[[nodiscard]] std::vector<std::string> registered_records();

template <class T>
Result<std::string> round_trip(std::string_view document) {
  auto value = decode<T>(document);
  if (!value) return std::move(value).error();
  return encode(*value);
}

}  // namespace moor::json

#define MOOR_JSON_CONCAT_INNER(a, b) a##b
#define MOOR_JSON_CONCAT(a, b) MOOR_JSON_CONCAT_INNER(a, b)
#define MOOR_JSON_REGISTER_ROUND_TRIP(name, fn)                                             \
  [[maybe_unused]] static const bool MOOR_JSON_CONCAT(moor_json_registered_, __COUNTER__) = \
      ::moor::json::register_record(name, fn)
#define MOOR_JSON_REGISTER_RECORD(Type, name) MOOR_JSON_REGISTER_ROUND_TRIP(name, &::moor::json::round_trip<Type>)

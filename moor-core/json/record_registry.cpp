/*
 * Keeps a process-wide table from record names to round-trip functions, filled by static
 * initialisers and read by the lookups afterwards. Clashing names are collected in a second list
 * instead of stopping the program, so a test can report them later.
 */
#include "moor-core/json/record_registry.h"

#include <map>

namespace moor::json {
namespace {

// Built on first use, so a registration from another file's static initialiser finds it
// constructed whatever the order of initialisation.
std::map<std::string, RoundTrip, std::less<>>& table() {
  static std::map<std::string, RoundTrip, std::less<>> records;
  return records;
}

std::vector<std::string>& duplicates() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

bool register_record(std::string_view name, RoundTrip round_trip) {
  const auto [it, added] = table().try_emplace(std::string(name), round_trip);
  // try_emplace leaves the first entry in place. Registering the same function again under its
  // name is harmless and not listed.
  if (!added && it->second != round_trip) duplicates().emplace_back(name);
  return true;
}

std::vector<std::string> duplicate_record_names() { return duplicates(); }

RoundTrip find_record(std::string_view name) {
  const auto it = table().find(name);
  return it == table().end() ? nullptr : it->second;
}

std::vector<std::string> registered_records() {
  std::vector<std::string> names;
  for (const auto& [name, fn] : table()) names.push_back(name);
  return names;
}

}  // namespace moor::json

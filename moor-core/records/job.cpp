/*
 * Passes jobs and log entries through their JSON records and registers those records by name.
 */
#include "moor-core/records/job.h"

#include "moor-core/json/record_registry.h"

namespace moor {

Result<std::string> encode_job(const Job& job) { return json::encode(job); }

Result<Job> decode_job(std::string_view document) { return json::decode<Job>(document); }

Result<std::string> encode_log_line(const Entry& entry) {
  // A failed encoding returns here, so the line feed only ever ends a complete document.
  std::string line = TRY(json::encode(entry));
  line.push_back('\n');
  return line;
}

Result<Entry> decode_log_entry(std::string_view line) { return json::decode<Entry>(line); }

MOOR_JSON_REGISTER_RECORD(Job, "Job");
MOOR_JSON_REGISTER_RECORD(Entry, "Entry");
MOOR_JSON_REGISTER_RECORD(Event, "Event");

}  // namespace moor

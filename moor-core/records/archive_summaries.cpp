/*
 * Turns archive records into JSON text, compact or indented, and registers the record types by
 * name with the JSON record registry.
 */
#include "moor-core/records/archive_summaries.h"

#include "moor-core/json/record_registry.h"

namespace moor {

Result<std::string> encode_file_record(const FileRecord& file) { return json::encode(file); }
Result<std::string> encode_database_summary(const DatabaseSummary& summary) { return json::encode(summary); }
Result<std::string> encode_database_summary_pretty(const DatabaseSummary& summary) {
  return json::encode_indented(summary);
}

MOOR_JSON_REGISTER_RECORD(FileRecord, "FileRecord");
MOOR_JSON_REGISTER_RECORD(WebSummary, "WebSummary");
MOOR_JSON_REGISTER_RECORD(DatabaseSummary, "DatabaseSummary");
// The indented form reads the same record and differs only in how it is written, so it has its own
// name.
MOOR_JSON_REGISTER_ROUND_TRIP("DatabaseSummaryIndented", [](std::string_view doc) -> Result<std::string> {
  return encode_database_summary_pretty(TRY(json::decode<DatabaseSummary>(doc)));
});

}  // namespace moor

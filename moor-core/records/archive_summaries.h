#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "moor-core/json/record.h"
#include "moor-core/records/connection_kinds.h"

namespace moor {

// One archived file of a manifest: its archive entry is "files/" + `path`.
// All four keys are required and always written.
struct FileRecord {
  std::string path;  // relative to the snapshot root
  std::uint64_t size = 0;
  std::string sha256;          // 64 lower-case hex digits
  std::uint64_t modified = 0;  // Unix seconds of the source file

  friend bool operator==(const FileRecord&, const FileRecord&) = default;

  static constexpr auto json_record() {
    using namespace json;
    return record<FileRecord>("FileRecord", field("path", &FileRecord::path), field("size", &FileRecord::size),
                              field("sha256", &FileRecord::sha256), field("modified", &FileRecord::modified));
  }
};

// The short summary of a site crawl, held by a manifest and a snapshot
// document. All four keys are required.
struct WebSummary {
  std::uint64_t resources = 0;  // count ("usize")
  std::uint64_t issues = 0;     // count ("usize")
  bool partial = false;
  std::string entrypoint;  // first page of the offline copy ("site/..." in a bundle)

  friend bool operator==(const WebSummary&, const WebSummary&) = default;

  static constexpr auto json_record() {
    using namespace json;
    return record<WebSummary>("WebSummary", field("resources", &WebSummary::resources, usize),
                              field("issues", &WebSummary::issues, usize), field("partial", &WebSummary::partial),
                              field("entrypoint", &WebSummary::entrypoint));
  }
};

// The summary of one database dump: `database/metadata.json` (indented) and
// the `database` of a manifest and a snapshot document (compact). All ten
// keys are required and always written; `format` is any text on reading, and
// so is `engine` (an unknown one keeps its bytes).
struct DatabaseSummary {
  StoredKind<DatabaseEngine> engine;  // the project's DatabaseConfig engine at dump time
  std::string name;
  std::string format;  // "sql" or "postgresql-custom"
  std::string path;    // "database/" and the dump file's name
  std::uint64_t bytes = 0;
  std::string sha256;
  std::string tool_version;  // what the utility answered to --version
  std::uint64_t started_at = 0;
  std::uint64_t completed_at = 0;
  std::vector<std::string> warnings;  // in the dumping thread's language

  friend bool operator==(const DatabaseSummary&, const DatabaseSummary&) = default;

  static constexpr auto json_record() {
    using namespace json;
    using D = DatabaseSummary;
    return record<D>("DatabaseSummary", field("engine", &D::engine), field("name", &D::name),
                     field("format", &D::format), field("path", &D::path), field("bytes", &D::bytes),
                     field("sha256", &D::sha256), field("tool_version", &D::tool_version),
                     field("started_at", &D::started_at), field("completed_at", &D::completed_at),
                     field("warnings", &D::warnings));
  }
};

// Compact forms (inside manifests and snapshot documents) and the indented
// `metadata.json`. They fail (kind Json) only for a text that is not UTF-8.
[[nodiscard]] Result<std::string> encode_file_record(const FileRecord& file);
[[nodiscard]] Result<std::string> encode_database_summary(const DatabaseSummary& summary);
[[nodiscard]] Result<std::string> encode_database_summary_pretty(const DatabaseSummary& summary);

}  // namespace moor

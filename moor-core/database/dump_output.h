#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/database/dump_scratch.h"
#include "moor-core/records/archive_summaries.h"
#include "moor-core/records/database_config.h"

namespace moor::database {

// What a dump runner hands to the output step after a successful stream.
struct DumpStreamResult {
  std::string sha256;       // lower-case hex SHA-256 of every byte of the dump file
  std::string diagnostics;  // the utility's standard error, already redacted
  std::uint64_t bytes = 0;  // bytes written to the dump file
};

// A finished dump: the folder with the dump file, metadata.json and
// RESTORE.txt, and its summary. Dropping it removes the folder. Move-only.
struct DumpOutput {
  DumpScratchDir folder;
  DatabaseSummary summary;
};

// The folder prefix of every dump's temporary folder.
inline constexpr std::string_view kDumpFolderPrefix = "quillmoor-db-";

// The system clock in whole seconds since 1970 (wall_now, so tests can fix
// it); 0 for a clock set before 1970.
[[nodiscard]] std::uint64_t unix_time_now();

// The common last step of every dump route. Checks that `file_name` in
// `folder` is a complete dump of the engine's kind (at least 32 bytes; SQL:
// "MySQL dump" or "MariaDB dump" in the first 64 KiB and "-- Dump completed
// on" in the last 4 KiB; PostgreSQL: the "PGDMP" signature), builds the
// summary with the warnings in the calling thread's language, and writes
// metadata.json and RESTORE.txt (staged, flushed). Takes the folder over: on
// any failure it is removed with the dump. Failures: the check texts, the
// file system's errors (disk full included). Calling (job) thread.
[[nodiscard]] Result<DumpOutput> finish_dump_output(const DatabaseConfig& config, DumpScratchDir folder,
                                                    std::string_view file_name, std::string_view tool_version,
                                                    std::uint64_t started_at, const DumpStreamResult& stream);

// The text of RESTORE.txt in the calling thread's language.
[[nodiscard]] std::string restore_instructions_text(const DatabaseConfig& config, std::string_view file_name);

}  // namespace moor::database

/*
 * Turns a freshly streamed dump file into a finished, described folder, or into an error that
 * takes the folder away. Control runs from finish_dump_output into finish_in, which tests the file
 * first, then fills the summary, and only then writes the two companion files. The dump is judged
 * by its first and last bytes alone, so memory use stays small however large it is. Ownership of
 * the folder stays with finish_dump_output's parameter until the last statement of finish_in,
 * which is what makes each early return clean up.
 */
#include "moor-core/database/dump_output.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

#include "moor-core/base/clock.h"
#include "moor-core/base/utf8.h"
#include "moor-core/platform/file_handle.h"
#include "moor-core/storage/staged_file.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-core/texts/database_texts.h"

namespace moor::database {

namespace {

constexpr std::uint64_t kMinimumDumpBytes = 32;
constexpr std::uint64_t kHeadBytes = 65536;
constexpr std::uint64_t kTailBytes = 4096;

// A short read is an error here, not a shorter string. If the file holds fewer bytes than the
// stream counted, the caller gets UnexpectedEof instead of a search over zero padding.
Result<std::string> read_exactly(platform::FileHandle& file, std::uint64_t offset, std::uint64_t length) {
  std::string bytes(length, '\0');
  const std::size_t got = TRY(file.read_at(offset, std::as_writable_bytes(std::span(bytes.data(), bytes.size()))));
  if (got != length) return Error(ErrorKind::UnexpectedEof, "failed to fill whole buffer");
  return bytes;
}

// `bytes` is the count from the stream, not the size on disk. PostgreSQL dumps are settled by
// their first five bytes and need no end marker; both SQL engines accept either header name.
Result<void> check_dump_file(const DatabaseConfig& config, const std::filesystem::path& path, std::uint64_t bytes) {
  if (bytes < kMinimumDumpBytes) return Error(texts::kUtilityReturnedEmptyOrIncompleteDump);
  platform::FileHandle file = TRY(platform::open_file(path, platform::OpenMode::Read));
  const std::string head = TRY(read_exactly(file, 0, std::min(bytes, kHeadBytes)));
  if (config.engine == DatabaseEngine::Postgresql) {
    if (head.compare(0, 5, "PGDMP") != 0) return Error(texts::kPgDumpDidNotReturnPostgreSQLCustomFormat);
    return ok();
  }
  // The cut at 65,536 bytes can split a multi-byte character, so the head goes through utf8_lossy
  // before it is searched as text.
  const std::string head_text = utf8_lossy(head);
  if (head_text.find("MySQL dump") == std::string::npos && head_text.find("MariaDB dump") == std::string::npos) {
    return Error(texts::kUtilityReturnedUnknownSqlFormat);
  }
  // The tail window shrinks to the whole file for small dumps, which keeps the offset from going
  // below zero: 100 bytes are read from offset 0, while 70,000 bytes are read from offset 65,904.
  const std::uint64_t tail_length = std::min(bytes, kTailBytes);
  const std::string tail = TRY(read_exactly(file, bytes - tail_length, tail_length));
  if (utf8_lossy(tail).find("-- Dump completed on") == std::string::npos) {
    return Error(texts::kSqlDumpIsMissingItsEndMarker);
  }
  return ok();
}

// The order is fixed: the general notes first, then the excluded parts, then the diagnostics.
// PostgreSQL gives one or two entries after the first, the SQL engines between one and four.
std::vector<std::string> dump_warnings(const DatabaseConfig& config, std::string_view diagnostics) {
  std::vector<std::string> warnings;
  warnings.push_back(texts::kSiteFilesAndDatabaseAreBackedUpSeparately.str());
  if (config.engine == DatabaseEngine::Postgresql) {
    warnings.push_back(texts::kThisDumpCoversOneDatabaseAndExcludesCluster.str());
  } else {
    warnings.push_back(texts::kSingleTransactionOptionGuaranteesConsistencyForTransactionalTables.str());
    if (!config.include_routines) warnings.push_back(texts::kSelectedSettingsExcludeProceduresAndFunctions.str());
    if (!config.include_events) warnings.push_back(texts::kSelectedSettingsExcludeEvents.str());
  }
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const std::size_t first = diagnostics.find_first_not_of(kSpace);
  // Empty or all-blank diagnostics add no warning. Otherwise only the outer whitespace goes, and
  // line breaks inside the text stay.
  if (first != std::string_view::npos) {
    const std::size_t last = diagnostics.find_last_not_of(kSpace);
    warnings.push_back(format_text(texts::kDumpUtilityDiagnosticsStderr,
                                   {{"stderr", std::string(diagnostics.substr(first, last - first + 1))}}));
  }
  return warnings;
}

Result<DumpOutput> finish_in(const DatabaseConfig& config, DumpScratchDir& folder, std::string_view file_name,
                             std::string_view tool_version, std::uint64_t started_at,
                             const DumpStreamResult& stream) {
  // Must come first, so that a rejected dump never gets metadata or restore notes beside it.
  TRY(check_dump_file(config, folder.path() / file_name, stream.bytes));
  DatabaseSummary summary;
  summary.engine = config.engine;
  summary.name = config.name;
  summary.format = config.engine == DatabaseEngine::Postgresql ? "postgresql-custom" : "sql";
  // This is a relative name under "database/", not the place of the file in the temporary folder.
  summary.path = "database/" + std::string(file_name);
  summary.bytes = stream.bytes;
  summary.sha256 = stream.sha256;
  summary.tool_version = std::string(tool_version);
  summary.started_at = started_at;
  summary.completed_at = unix_time_now();
  summary.warnings = dump_warnings(config, stream.diagnostics);
  // The summary must be complete by now, warnings included, because metadata.json is encoded from
  // it and the same summary is returned to the caller.
  const std::string metadata = TRY(encode_database_summary_pretty(summary));
  TRY(storage::write_new_file_synced(folder.path() / "metadata.json", metadata, false));
  TRY(storage::write_new_file_synced(folder.path() / "RESTORE.txt", restore_instructions_text(config, file_name),
                                     false));
  // Hands the folder over on success only. Before this line a failure leaves it with the caller's
  // object, which removes it.
  return DumpOutput{DumpScratchDir(folder.release()), std::move(summary)};
}

}  // namespace

std::uint64_t unix_time_now() {
  const auto since = wall_now().time_since_epoch();
  // A negative count cast to an unsigned type would become a huge time, so it is cut to 0 first.
  // Part seconds are dropped: 1.9 s gives 1.
  if (since.count() <= 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

Result<DumpOutput> finish_dump_output(const DatabaseConfig& config, DumpScratchDir folder, std::string_view file_name,
                                      std::string_view tool_version, std::uint64_t started_at,
                                      const DumpStreamResult& stream) {
  // On failure `folder` is dropped here, which removes it with the dump.
  return finish_in(config, folder, file_name, tool_version, started_at, stream);
}

std::string restore_instructions_text(const DatabaseConfig& config, std::string_view file_name) {
  std::string command;
  if (config.engine == DatabaseEngine::Postgresql) {
    // createdb comes first because pg_restore connects to the database named by --dbname, which
    // has to exist. The file name carries no folder, so the command is meant to run beside the
    // dump.
    command =
        "createdb --host=HOST --username=USER NEW_DATABASE\n"
        "pg_restore --host=HOST --username=USER --dbname=NEW_DATABASE --no-owner --no-privileges " +
        std::string(file_name);
  } else {
    command = std::string(config.engine == DatabaseEngine::Mariadb ? "mariadb" : "mysql") +
              " --host=HOST --user=USER --password < " + std::string(file_name);
  }
  return format_text(texts::kLogicalDumpRestoreNotes,
                     {TextArg(config.engine.text()), {"restore", std::move(command)}});
}

}  // namespace moor::database

#pragma once

#include <filesystem>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/database/direct/dump_utility.h"
#include "moor-core/database/direct/local_tunnel.h"
#include "moor-core/database/direct/utility_capture.h"
#include "moor-core/database/dump_output.h"

namespace moor::database {

// The direct route: locate_dump_utility without tunnel settings (its errors
// unchanged), then run_local_dump. No retry. `progress` receives the written
// total (the job binds its MiB progress report). Job thread.
[[nodiscard]] Result<DumpOutput> dump_database_direct(const DatabaseConfig& config, std::string_view password,
                                                      const ProgressHandler& progress,
                                                      const std::filesystem::path& work_dir);

// One local dump: the "--version" probe (10 s, 4096 bytes; a MariaDB client
// for engine "mysql" is refused), a new "quillmoor-db-" folder (in `work_dir`, see create_scratch_dir) with the dump
// file, the transfer, the tunnel when the utility has tunnel settings (opened
// with `open_tunnel`, the port of a working copy of the settings replaced),
// the credentials file, the dump streamed to the file and hashed within
// max_megabytes and timeout_minutes, then finish_dump_output. On any failure
// the folder is removed, the transfer ends "stopped" or "failed" and the
// utility has been ended. Job thread; cancellable through its token.
[[nodiscard]] Result<DumpOutput> run_local_dump(const DumpUtility& utility, const ProgressHandler& progress,
                                                const std::filesystem::path& work_dir,
                                                const TunnelOpener& open_tunnel = {});

// The utility's version text: "--version" output, trimmed, password redacted,
// 1 to 1024 bytes, refused for engine "mysql" when it names MariaDB.
[[nodiscard]] Result<std::string> probe_local_tool_version(const DumpUtility& utility);

// True when `text` contains "mariadb" (callers lower-case first).
[[nodiscard]] bool mentions_mariadb(std::string_view text);

// ASCII white space trimmed at both ends.
[[nodiscard]] std::string_view trim_ascii_space(std::string_view text);

// ASCII letters in lower case, other bytes unchanged.
[[nodiscard]] std::string ascii_lower(std::string_view text);

}  // namespace moor::database

#pragma once

#include <filesystem>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/database/dump_scratch.h"
#include "moor-core/platform/child_process.h"
#include "moor-core/records/database_config.h"

namespace moor::database {

// The private folder ("quillmoor-db-auth-" + 6 random characters, 0700) with
// the credentials file "client.cnf" (0600) of one local utility run: a MySQL
// option file, or the pgpass line for PostgreSQL. The run owns it until the
// utility has ended; dropping it removes the folder with the file.
struct CredentialsFile {
  DumpScratchDir folder;
  std::filesystem::path file;
};

// Builds the credentials text for `config` (with the port the utility is to
// use) and writes it as a new file, flushed to disk. The text's buffer is
// wiped on every path. Failures: the password texts (before anything is
// made), or the system error of creating the folder or writing the file (the
// folder is then removed). Calling thread.
[[nodiscard]] Result<CredentialsFile> write_credentials_file(const DatabaseConfig& config, std::string_view password);

// The whole child-process description of a dump (or, with check_run, of a
// connection test: "--no-data" / "--schema-only") on top of
// new_dump_command. The password never appears in it: MySQL and MariaDB read
// host, port, user and password from "--defaults-file=", pg_dump from
// PGPASSFILE. The dump goes to standard output. Cannot fail.
[[nodiscard]] platform::ChildSpec build_dump_command(const DatabaseConfig& config,
                                                        const std::filesystem::path& utility,
                                                        const CredentialsFile& credentials, bool check_run);

}  // namespace moor::database

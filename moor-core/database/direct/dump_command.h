#pragma once

#include <filesystem>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/platform/child_process.h"
#include "moor-core/platform/file_handle.h"
#include "moor-core/records/database_config.h"

namespace moor::database {

// The credentials of one local utility run (a MySQL option file, or the
// pgpass line for PostgreSQL) in an unnamed memory file, 0600, never on a
// disk: a crash during the run leaves nothing behind. The utility gets the
// descriptor as its descriptor 3 and opens the file by `file`
// ("/dev/fd/3"). The run owns it until the utility has ended.
struct CredentialsFile {
  platform::FileHandle memory;
  std::filesystem::path file;
};

// Builds the credentials text for `config` (with the port the utility is to
// use) and writes it into a new memory file. The text's buffer is wiped on
// every path. Failures: the password texts (before anything is made), or the
// system error of making or writing the memory file. Calling thread.
[[nodiscard]] Result<CredentialsFile> write_credentials_file(const DatabaseConfig& config, std::string_view password);

// The whole child-process description of a dump (or, with check_run, of a
// connection test: "--no-data" / "--schema-only") on top of
// new_dump_command. The password never appears in it: MySQL and MariaDB read
// host, port, user and password from "--defaults-file=", pg_dump from
// PGPASSFILE, both naming the memory file passed to the child. The dump goes
// to standard output. Cannot fail.
[[nodiscard]] platform::ChildSpec build_dump_command(const DatabaseConfig& config,
                                                     const std::filesystem::path& utility,
                                                     const CredentialsFile& credentials, bool check_run);

}  // namespace moor::database

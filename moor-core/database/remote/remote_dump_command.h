#pragma once

#include <string>
#include <string_view>

#include "moor-core/records/database_config.h"

namespace moor::database {

// A value as one single-quoted shell word: every "'" becomes "'\''".
[[nodiscard]] std::string shell_quote(std::string_view value);

// The command of a dump on the database server, for one SSH exec channel:
// "sh -c '<script>'" where the script makes a private folder with
// "mktemp -d /tmp/quillmoor-db.XXXXXXXX" (umask 077), copies the credentials
// text from standard input into "client.cnf" there, removes both when the
// shell exits (status 130 on HUP, INT, TERM), unsets the variables that could
// redirect the utility and runs it with the dump on standard output. Every
// settings value on it (name, and for PostgreSQL host and user) is
// shell-quoted; the password never is on it. Any engine text other than
// "mariadb" and "postgresql" is treated as "mysql". Pure.
[[nodiscard]] std::string build_remote_dump_command(const DatabaseConfig& config);

// The same command reduced to the schema for a connection check: every
// "--format=custom" becomes "--schema-only --format=custom" and every
// "--single-transaction" becomes "--no-data --single-transaction".
[[nodiscard]] std::string build_remote_check_command(const DatabaseConfig& config);

}  // namespace moor::database

#pragma once

#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/records/database_config.h"

namespace moor::database {

// The settings of a new database connection as stored documents default them
// (transport "ssh", port 3306, 2048 MiB, 30 minutes, TLS "verify-full").
[[nodiscard]] DatabaseConfig default_database_config();

// The one check every database operation runs before it touches the network
// or starts a utility. Stops at the first failing rule, in this order: engine,
// transport (and "ssh-tunnel" only for PostgreSQL), then for "direct" and
// "ssh-tunnel" only: TLS mode, utility path, CA file; then database name,
// user, host, port, size limit, time limit. Returns the error of that rule
// (kind Message, text in the calling thread's language). Reads file
// attributes of client_path and ca_certificate; any thread.
[[nodiscard]] Result<void> validate_database_settings(const DatabaseConfig& config);

// 1 to 128 bytes of ASCII letters, digits, "_", "." and "-", not starting
// with "-" (so it can never be read as an option).
[[nodiscard]] bool is_safe_identifier(std::string_view text);
// 1 to 253 bytes of ASCII letters, digits, "-", ".", ":" and "_", not
// starting with "-" (names, IPv4 and unbracketed IPv6 addresses).
[[nodiscard]] bool is_safe_host(std::string_view text);

// The engine's dump utility ("mysqldump", "mariadb-dump", "pg_dump"); an
// unknown engine counts as "mysql".
[[nodiscard]] std::string_view dump_utility_name(DatabaseEngine engine);
// The dump file's name: "mysql.sql", "mariadb.sql" or "postgresql.dump",
// with the same fallback.
[[nodiscard]] std::string_view dump_file_name(DatabaseEngine engine);

}  // namespace moor::database

/*
 * Builds the shell text that dumps or checks a database on a remote server. An engine-specific
 * utility line goes into a setup and clean-up script, which is then quoted whole for "sh -c". The
 * check edits that finished text, so flags renamed in the utility line must be renamed there too.
 */
#include "moor-core/database/remote/remote_dump_command.h"

#include "moor-core/database/database_settings.h"

namespace moor::database {

namespace {

void replace_every(std::string& text, std::string_view from, std::string_view to) {
  // Resumes after the inserted text: the replacements contain the flag they replace, so searching
  // from "at" would never end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string tool_line(const DatabaseConfig& config) {
  if (config.engine == DatabaseEngine::Postgresql) {
    // "$dir" stays in double quotes for the script's shell to expand; --no-password makes pg_dump
    // fail instead of prompting.
    return "PGPASSFILE=\"$dir/client.cnf\" PGCONNECT_TIMEOUT=10 PGAPPNAME=QuillMoor pg_dump --format=custom "
           "--compress=0 --no-password --host=" +
           shell_quote(config.host) + " --port=" + std::to_string(config.port) +
           " --username=" + shell_quote(config.username) + " --dbname=" + shell_quote(config.name);
  }
  return "MYSQL_TEST_LOGIN_FILE=\"$dir/no-login\" " + std::string(dump_utility_name(config.engine)) +
         " --defaults-file=\"$dir/client.cnf\" --single-transaction --quick --hex-blob --comments --dump-date "
         "--triggers --no-tablespaces --default-character-set=utf8mb4 " +
         (config.include_routines ? "--routines" : "--skip-routines") + " " +
         (config.include_events ? "--events" : "--skip-events") + " " +
         (config.engine == DatabaseEngine::Mysql ? "--set-gtid-purged=OFF" : "") + " --databases " +
         shell_quote(config.name);
}

}  // namespace

std::string shell_quote(std::string_view value) {
  std::string out = "'";
  for (char c : value) {
    // No escape works inside single quotes, so this closes, adds a quote and reopens: it's gives
    // 'it'\''s'.
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string build_remote_dump_command(const DatabaseConfig& config) {
  // The cat reads until standard input closes, so the utility starts only after that. It runs
  // without exec, leaving the shell alive for its EXIT trap.
  const std::string script =
      "set -eu\n"
      "umask 077\n"
      "dir=$(mktemp -d /tmp/quillmoor-db.XXXXXXXX)\n"
      "trap 'rm -f \"$dir/client.cnf\"; rmdir \"$dir\"' EXIT\n"
      "trap 'exit 130' HUP INT TERM\n"
      "cat > \"$dir/client.cnf\"\n"
      "unset MYSQL_PWD PGPASSWORD PGSERVICE PGSERVICEFILE PGOPTIONS\n" +
      tool_line(config) + "\n";
  // Second quoting layer: 'shop' travels as '\''shop'\'' and the outer shell restores it.
  return "sh -c " + shell_quote(script);
}

std::string build_remote_check_command(const DatabaseConfig& config) {
  std::string command = build_remote_dump_command(config);
  replace_every(command, "--format=custom", "--schema-only --format=custom");
  replace_every(command, "--single-transaction", "--no-data --single-transaction");
  return command;
}

}  // namespace moor::database

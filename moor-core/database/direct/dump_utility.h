#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/platform/child_process.h"
#include "moor-core/records/database_config.h"

namespace moor::database {

// The SSH server of a tunnel and the secret it signs in with (password or
// private key text). Borrowed: the caller keeps both alive for the run.
struct TunnelSettings {
  const SshConfig* ssh = nullptr;
  std::string_view secret;
};

// What a local run of a dump utility needs. Borrowed references: the caller
// keeps the settings and the password buffer alive for the run; nothing of
// the password is copied here.
struct DumpUtility {
  std::filesystem::path utility;
  const DatabaseConfig* config = nullptr;
  std::string_view password;
  std::optional<TunnelSettings> tunnel;  // only for transport "ssh-tunnel"
};

// The fixed folders searched after PATH, in order (twenty of them).
[[nodiscard]] const std::vector<std::string>& fixed_dump_search_folders();

// Checks the settings (validate_database_settings), requires tunnel settings
// exactly for "ssh-tunnel" ("Unknown database connection method" otherwise),
// and picks the program: client_path when set (unchanged), else the engine's
// utility found in PATH and then in the fixed folders. Failures: the settings
// texts, the connection-method text, "Could not find {tool}. ..." Any thread;
// reads only the environment and file attributes.
[[nodiscard]] Result<DumpUtility> locate_dump_utility(const DatabaseConfig& config, std::string_view password,
                                                      std::optional<TunnelSettings> tunnel);

// The first folder + "/" + name that is an existing regular file (links
// followed); a folder that cannot be read is passed over.
[[nodiscard]] std::optional<std::filesystem::path> find_in_search_path(const std::vector<std::string>& folders,
                                                                       std::string_view name);

// The path, or the not-found error naming the utility.
[[nodiscard]] Result<std::filesystem::path> require_dump_tool(std::optional<std::filesystem::path> found,
                                                              std::string_view name);

// The utility as a child process with no arguments yet and this process's
// environment without every variable whose name starts with "PG", "MYSQL" or
// "MARIADB" (case-sensitive), so an inherited password, service file or
// option file can never redirect the utility. Standard input is the null
// device; standard output and standard error are pipes.
[[nodiscard]] platform::ChildSpec new_dump_command(const std::filesystem::path& utility);

// The value of `name` in the child's environment, if set there.
[[nodiscard]] std::optional<std::string_view> child_env(const platform::ChildSpec& spec, std::string_view name);
// Sets `name` in the child's environment (replacing an entry of that name).
void set_child_env(platform::ChildSpec& spec, std::string_view name, std::string_view value);

}  // namespace moor::database

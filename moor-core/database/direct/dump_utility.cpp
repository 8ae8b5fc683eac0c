/*
 * Finds the program that makes a dump and prepares the process it runs in. locate_dump_utility
 * validates the settings first, then takes the chosen program or searches the PATH folders
 * followed by the fixed ones. new_dump_command gives the child a filtered copy of this process's
 * environment, and set_child_env then adds what the command builder needs. That order matters,
 * because the filter would also drop variables such as PGPASSFILE if it ran later.
 */
#include "moor-core/database/direct/dump_utility.h"

#include <sys/stat.h>

#include <cstdlib>

#include "moor-core/database/database_settings.h"
#include "moor-core/texts/database_texts.h"

namespace moor::database {

namespace {

// A link to a regular file counts, a folder of that name does not, and a failed stat counts as not
// found.
bool is_file_following_links(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Splits PATH at its colons and keeps empty elements, so "a::b" gives "a", "" and "b". An unset
// PATH gives no folders; find_in_search_path skips the empty ones.
std::vector<std::string> path_folders() {
  std::vector<std::string> folders;
  const char* path = std::getenv("PATH");
  if (path == nullptr) return folders;
  std::string_view rest(path);
  for (;;) {
    const std::size_t colon = rest.find(':');
    // Without a further colon the length is npos, which takes the whole rest as the last folder.
    folders.emplace_back(rest.substr(0, colon));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return folders;
}

// Tests the start of the name alone, so a value such as "X=PG" does not count. An entry without
// "=" is tested whole.
bool is_database_variable(std::string_view entry) {
  const std::string_view name = entry.substr(0, entry.find('='));
  return name.starts_with("PG") || name.starts_with("MYSQL") || name.starts_with("MARIADB");
}

}  // namespace

const std::vector<std::string>& fixed_dump_search_folders() {
  // Built once, on first use; initialising a local static is thread-safe. Each base gives its own
  // bin and then its packages, for example "/usr/local/opt/libpq/bin".
  static const std::vector<std::string> folders = [] {
    std::vector<std::string> out;
    for (const char* base : {"/opt/homebrew", "/usr/local"}) {
      out.push_back(std::string(base) + "/bin");
      for (const char* package : {"libpq", "libpq@18", "libpq@17", "postgresql@17", "postgresql@18", "mysql-client",
                                  "mysql-client@8.4", "mysql", "mariadb"}) {
        out.push_back(std::string(base) + "/opt/" + package + "/bin");
      }
    }
    return out;
  }();
  return folders;
}

std::optional<std::filesystem::path> find_in_search_path(const std::vector<std::string>& folders,
                                                         std::string_view name) {
  for (const std::string& folder : folders) {
    // An empty PATH element means the current folder to a shell; a dump
    // utility is never taken from wherever the program happens to run.
    if (folder.empty()) continue;
    std::filesystem::path candidate = std::filesystem::path(folder) / name;
    if (is_file_following_links(candidate)) return candidate;
  }
  return std::nullopt;
}

Result<std::filesystem::path> require_dump_tool(std::optional<std::filesystem::path> found, std::string_view name) {
  if (!found)
    return Error(format_text(texts::kCouldNotFindInstallCompatibleDatabaseClientOr, {{"tool", std::string(name)}}));
  return *std::move(found);
}

Result<DumpUtility> locate_dump_utility(const DatabaseConfig& config, std::string_view password,
                                        std::optional<TunnelSettings> tunnel) {
  TRY(validate_database_settings(config));
  // Comparing the two conditions catches both mismatches: a tunnel that is not wanted and one that
  // is missing.
  if (tunnel.has_value() != (config.transport == DatabaseTransport::SshTunnel))
    return Error(texts::kUnknownDatabaseConnectionMethod);
  DumpUtility utility{{}, &config, password, tunnel};
  if (!config.client_path.empty()) {
    // The chosen path is not tested here, so success does not mean that the file exists.
    utility.utility = config.client_path;
    return utility;
  }
  const std::string_view name = dump_utility_name(config.engine);
  std::vector<std::string> folders = path_folders();
  const std::vector<std::string>& fixed = fixed_dump_search_folders();
  // Appended, not inserted in front, so a utility in PATH wins over the fixed folders.
  folders.insert(folders.end(), fixed.begin(), fixed.end());
  utility.utility = TRY(require_dump_tool(find_in_search_path(folders, name), name));
  return utility;
}

platform::ChildSpec new_dump_command(const std::filesystem::path& utility) {
  platform::ChildSpec spec;
  spec.program = utility;
  // A utility that asks for input reads end of file and does not wait.
  spec.stdin_mode = platform::ChildInput::Null;
  spec.stdout_mode = platform::ChildOutput::Pipe;
  spec.stderr_mode = platform::ChildOutput::Pipe;
  // The list has to exist even if it stays empty: set_child_env takes a missing one as a request
  // for the full inherited environment, which would bring the filtered variables back.
  spec.environment.emplace();
  for (std::string& entry : platform::inherited_environment()) {
    if (!is_database_variable(entry)) spec.environment->push_back(std::move(entry));
  }
  return spec;
}

// The view points into the entry inside `spec`, so it must not be used after that entry changes. A
// variable set to nothing gives an empty view, not nullopt.
std::optional<std::string_view> child_env(const platform::ChildSpec& spec, std::string_view name) {
  if (!spec.environment) return std::nullopt;
  for (const std::string& entry : *spec.environment) {
    // The "=" must follow the name directly: "PG" does not match "PGUSER=x", as the character at
    // index 2 is "U". The size test keeps that index in range.
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
      return std::string_view(entry).substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

void set_child_env(platform::ChildSpec& spec, std::string_view name, std::string_view value) {
  // Starts from the inherited environment, so that setting one variable does not take all the
  // others from the child.
  if (!spec.environment) spec.environment = platform::inherited_environment();
  std::string entry = std::string(name) + "=" + std::string(value);
  for (std::string& existing : *spec.environment) {
    if (existing.size() > name.size() && existing.starts_with(name) && existing[name.size()] == '=') {
      existing = std::move(entry);
      return;
    }
  }
  spec.environment->push_back(std::move(entry));
}

}  // namespace moor::database

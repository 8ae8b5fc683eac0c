/*
 * Turns database settings into a ready child-process description for one dump or check run. The
 * credentials text first goes into a memory file; the command is then built around it, passing the
 * descriptor and naming its path in an option (MySQL, MariaDB) or an environment variable
 * (PostgreSQL). The command holds only the descriptor's number, so the CredentialsFile has to stay
 * open while the command is in use.
 */
#include "moor-core/database/direct/dump_command.h"

#include <span>

#include "moor-core/database/credentials_text.h"
#include "moor-core/database/direct/dump_utility.h"
#include "moor-core/platform/file_handle.h"

namespace moor::database {

namespace {

// The child's descriptor 3: the first one after its standard streams.
const char* const kCredentialsInChild = "/dev/fd/3";

void add_mysql_arguments(const DatabaseConfig& config, const CredentialsFile& credentials, bool check_run,
                         platform::ChildSpec& command) {
  std::vector<std::string>& a = command.args;
  // Has to stay the first argument: the clients accept this option only there.
  a.push_back("--defaults-file=" + credentials.file.string());
  for (const char* fixed : {"--single-transaction", "--quick", "--hex-blob", "--comments", "--dump-date",
                            "--triggers", "--no-tablespaces", "--default-character-set=utf8mb4"}) {
    a.emplace_back(fixed);
  }
  a.emplace_back(config.include_routines ? "--routines" : "--skip-routines");
  a.emplace_back(config.include_events ? "--events" : "--skip-events");
  // Any mode other than Disable asks for full certificate and host name checks, in the spelling of
  // each client.
  const bool disable = config.tls_mode == DatabaseTlsMode::Disable;
  if (config.engine == DatabaseEngine::Mysql) {
    // mariadb-dump does not know this option, so MySQL alone gets it. OFF keeps the server's GTID
    // state out of the dump.
    a.emplace_back("--set-gtid-purged=OFF");
    a.emplace_back(disable ? "--ssl-mode=DISABLED" : "--ssl-mode=VERIFY_IDENTITY");
  } else if (disable) {
    a.emplace_back("--skip-ssl");
  } else {
    a.emplace_back("--ssl");
    a.emplace_back("--ssl-verify-server-cert");
  }
  if (!config.ca_certificate.empty()) a.push_back("--ssl-ca=" + config.ca_certificate);
  if (check_run) a.emplace_back("--no-data");
  // With this option the dump also carries the CREATE DATABASE and USE statements for the name
  // that follows.
  a.emplace_back("--databases");
  a.push_back(config.name);
  // A login-path file that cannot exist (its folder would be the memory
  // file), so ~/.mylogin.cnf cannot add options behind the option file's back.
  set_child_env(command, "MYSQL_TEST_LOGIN_FILE", (credentials.file / "no-login").string());
}

void add_postgresql_arguments(const DatabaseConfig& config, const CredentialsFile& credentials, bool check_run,
                              platform::ChildSpec& command) {
  set_child_env(command, "PGPASSFILE", credentials.file.string());
  set_child_env(command, "PGCONNECT_TIMEOUT", "10");
  set_child_env(command, "PGAPPNAME", "QuillMoor");
  set_child_env(command, "PGSSLMODE", config.tls_mode.text());
  if (config.transport == DatabaseTransport::SshTunnel) {
    // libpq connects to this address, the local end of the tunnel, while --host keeps the real
    // server name for verify-full to compare with the certificate.
    set_child_env(command, "PGHOSTADDR", "127.0.0.1");
    // Otherwise libpq may try GSSAPI encryption before TLS when Kerberos credentials are at hand.
    set_child_env(command, "PGGSSENCMODE", "disable");
  }
  if (!config.ca_certificate.empty()) set_child_env(command, "PGSSLROOTCERT", config.ca_certificate);
  std::vector<std::string>& a = command.args;
  a.emplace_back("--format=custom");
  a.emplace_back("--compress=0");
  // pg_dump has to fail rather than prompt, since its standard input is the null device.
  a.emplace_back("--no-password");
  a.push_back("--host=" + config.host);
  a.push_back("--port=" + std::to_string(config.port));
  a.push_back("--username=" + config.username);
  a.push_back("--dbname=" + config.name);
  if (check_run) a.emplace_back("--schema-only");
}

}  // namespace

Result<CredentialsFile> write_credentials_file(const DatabaseConfig& config, std::string_view password) {
  const SecretBuffer text = TRY(build_credentials_text(config, password));
  platform::FileHandle memory = TRY(platform::create_memory_file("client.cnf"));
  TRY(memory.write_all(std::as_bytes(text.span())));
  // The path is meant for the child; in this process descriptor 3 may be something else.
  return CredentialsFile{std::move(memory), kCredentialsInChild};
}

platform::ChildSpec build_dump_command(const DatabaseConfig& config, const std::filesystem::path& utility,
                                       const CredentialsFile& credentials, bool check_run) {
  platform::ChildSpec command = new_dump_command(utility);
  // The only descriptor passed on, which the fixed path in kCredentialsInChild relies on.
  command.passed_descriptors = {credentials.memory.fd()};
  if (config.engine == DatabaseEngine::Postgresql) {
    add_postgresql_arguments(config, credentials, check_run, command);
  } else {
    add_mysql_arguments(config, credentials, check_run, command);
  }
  return command;
}

}  // namespace moor::database

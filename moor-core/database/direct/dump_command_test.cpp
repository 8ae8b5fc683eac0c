/*
 * Checks how a dump utility is found and how its command is put together, without any database.
 * Tools are stub scripts in temporary folders, environment variables are set for the length of a
 * test, and commands are compared as argument lists and environments. The one child that is
 * started is cat, which takes the utility's place and reads the credentials file through the
 * descriptor it was given.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "moor-core/base/ui_language.h"
#include "moor-core/database/direct/dump_command.h"
#include "moor-core/database/direct/dump_utility.h"
#include "moor-core/platform/child_process.h"
#include "moor-core/testing/env_scope.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::database {
namespace {

namespace fs = std::filesystem;

using testing::EnvScope;

// Settings that pass validation for each engine the tests use. Port 3307 is no engine's default,
// so a lost port would show in the results. Fields left alone keep the record's defaults, which
// some expected lists rely on, such as "--routines" and "--events".
DatabaseConfig direct(const char* engine) {
  DatabaseConfig c;
  c.engine = StoredKind<DatabaseEngine>::parse(engine);
  c.transport = DatabaseTransport::Direct;
  c.name = "shop";
  c.username = "moor";
  c.host = "db.example";
  c.port = 3307;
  return c;
}

class DumpUtilityTest : public ::testing::Test {
 protected:
  // The stub is never run; the lookup only asks whether a regular file of that name exists.
  fs::path tool(const std::string& folder, const std::string& name) {
    fs::path path = m_dir / folder / name;
    testing::write_file(path, "#!/bin/sh\n");
    ::chmod(path.c_str(), 0755);
    return path;
  }
  // Folds the found path or the error text into one string, so a single comparison covers both
  // outcomes.
  std::string located(const DatabaseConfig& c) {
    Result<DumpUtility> u = locate_dump_utility(c, "pw", std::nullopt);
    return u ? u->utility.string() : "error: " + u.error().text();
  }
  testing::TempDir m_dir;
  // The expected error texts are the English ones.
  UiLanguageScope m_language{kUiEnglish};
};

TEST_F(DumpUtilityTest, LookupOrderAndNames) {
  const fs::path first = tool("a", "pg_dump");
  tool("b", "mariadb-dump.exe");
  tool("b", "mysqldump");
  // Folder b comes first but has no pg_dump, so the lookup has to go on to a. The MariaDB case
  // below also searches the fixed folders, so it expects a machine with no mariadb-dump there.
  EnvScope path("PATH", (m_dir / "b").string() + ":" + (m_dir / "a").string());
  EXPECT_EQ(located(direct("postgresql")), first.string());
  EXPECT_EQ(located(direct("mysql")), (m_dir / "b" / "mysqldump").string());
  // Only the exact name counts; "mysqldump" is no MariaDB utility.
  EXPECT_EQ(located(direct("mariadb")),
            "error: Could not find mariadb-dump. Install a compatible database client or select its executable in "
            "the connection options.");
  DatabaseConfig chosen = direct("mariadb");
  // A chosen program is taken whatever its file name; the lookup by the engine's utility name is
  // skipped.
  chosen.client_path = tool("c", "anything").string();
  EXPECT_EQ(located(chosen), chosen.client_path);
}

TEST_F(DumpUtilityTest, TunnelSettingsOnlyForTheTunnelTransport) {
  const SshConfig ssh;
  DatabaseConfig c = direct("postgresql");
  c.client_path = tool("a", "pg_dump").string();
  // Tunnel settings with the direct transport are refused, and so is the tunnel transport without
  // them; only the matching pair passes.
  Result<DumpUtility> u = locate_dump_utility(c, "pw", TunnelSettings{&ssh, "secret"});
  ASSERT_FALSE(u);
  EXPECT_EQ(u.error().text(), "Unknown database connection method");
  c.transport = DatabaseTransport::SshTunnel;
  EXPECT_FALSE(locate_dump_utility(c, "pw", std::nullopt));
  EXPECT_TRUE(locate_dump_utility(c, "pw", TunnelSettings{&ssh, "secret"}));
  // The settings are validated even when transport and tunnel settings agree, so port 0 gives the
  // port's own error text.
  c.port = 0;
  EXPECT_EQ(locate_dump_utility(c, "pw", TunnelSettings{&ssh, "secret"}).error().text(),
            "The database port must be between 1 and 65535");
}

TEST_F(DumpUtilityTest, FixedFoldersAfterPath) {
  const std::vector<std::string>& fixed = fixed_dump_search_folders();
  // Two base folders, each with its own bin and nine packages, make 2 * (1 + 9) = 20, so the
  // second base starts at index 10.
  ASSERT_EQ(fixed.size(), 20U);
  EXPECT_EQ(fixed[0], "/opt/homebrew/bin");
  EXPECT_EQ(fixed[1], "/opt/homebrew/opt/libpq/bin");
  EXPECT_EQ(fixed[9], "/opt/homebrew/opt/mariadb/bin");
  EXPECT_EQ(fixed[10], "/usr/local/bin");
  EXPECT_EQ(fixed[11], "/usr/local/opt/libpq/bin");
}

TEST_F(DumpUtilityTest, InheritedDatabaseVariablesNeverReachTheUtility) {
  EnvScope a("PGPASSWORD", "leak");
  EnvScope b("PGSERVICE", "other");
  EnvScope c("MYSQL_PWD", "leak");
  EnvScope d("MARIADB_HOME", "x");
  // The filter compares upper-case prefixes exactly, so this lower-case name has to survive.
  EnvScope e("pgpassword", "kept");
  const platform::ChildSpec command = new_dump_command("/usr/bin/pg_dump");
  EXPECT_EQ(command.program, "/usr/bin/pg_dump");
  EXPECT_TRUE(command.args.empty());
  for (const char* gone : {"PGPASSWORD", "PGSERVICE", "MYSQL_PWD", "MARIADB_HOME"}) {
    EXPECT_FALSE(child_env(command, gone)) << gone;
  }
  EXPECT_EQ(child_env(command, "pgpassword"), "kept");
  EXPECT_EQ(child_env(command, "PATH"), std::string(std::getenv("PATH")));
}

class DumpCommandTest : public ::testing::Test {
 protected:
  // The credentials are kept in the fixture because the command knows the descriptor only by
  // number. A second call replaces them, so compare a command with m_credentials before building
  // the next one.
  platform::ChildSpec command(const DatabaseConfig& c, bool check_run) {
    m_credentials.emplace(MUST(write_credentials_file(c, "pw")));
    return build_dump_command(c, "/x/tool", *m_credentials, check_run);
  }
  testing::TempDir m_work;
  std::optional<CredentialsFile> m_credentials;
};

TEST_F(DumpCommandTest, MysqlAndMariadbArguments) {
  DatabaseConfig mysql = direct("mysql");
  mysql.include_routines = false;
  mysql.ca_certificate = "/etc/ca.pem";
  platform::ChildSpec c = command(mysql, true);
  const std::string defaults = "--defaults-file=" + m_credentials->file.string();
  EXPECT_EQ(c.args, (std::vector<std::string>{defaults, "--single-transaction", "--quick", "--hex-blob", "--comments",
                                              "--dump-date", "--triggers", "--no-tablespaces",
                                              "--default-character-set=utf8mb4", "--skip-routines", "--events",
                                              "--set-gtid-purged=OFF", "--ssl-mode=VERIFY_IDENTITY",
                                              "--ssl-ca=/etc/ca.pem", "--no-data", "--databases", "shop"}));
  EXPECT_EQ(m_credentials->file, "/dev/fd/3");
  EXPECT_EQ(c.passed_descriptors, std::vector<int>{m_credentials->memory.fd()});
  // A path below something that is not a folder can never be opened, so no login-path file is
  // found.
  EXPECT_EQ(child_env(c, "MYSQL_TEST_LOGIN_FILE"), "/dev/fd/3/no-login");

  DatabaseConfig maria = direct("mariadb");
  maria.tls_mode = DatabaseTlsMode::Disable;
  c = command(maria, false);
  // Index 0 is the defaults file and 1 to 8 are the fixed options, so the part that depends on the
  // settings starts at 9.
  EXPECT_EQ(std::vector<std::string>(c.args.begin() + 9, c.args.end()),
            (std::vector<std::string>{"--routines", "--events", "--skip-ssl", "--databases", "shop"}));
  maria.tls_mode = DatabaseTlsMode::VerifyFull;
  c = command(maria, false);
  // Starting at 11 also skips the routines and events options at 9 and 10.
  EXPECT_EQ(std::vector<std::string>(c.args.begin() + 11, c.args.end()),
            (std::vector<std::string>{"--ssl", "--ssl-verify-server-cert", "--databases", "shop"}));
  mysql.tls_mode = DatabaseTlsMode::Disable;
  // After routines (9), events (10) and the GTID option (11), index 12 holds the TLS mode.
  EXPECT_EQ(command(mysql, false).args[12], "--ssl-mode=DISABLED");
}

TEST_F(DumpCommandTest, PostgresqlArgumentsAndEnvironment) {
  EnvScope leak("PGPASSWORD", "leak");
  DatabaseConfig pg = direct("postgresql");
  pg.tls_mode = DatabaseTlsMode::Disable;
  platform::ChildSpec c = command(pg, true);
  EXPECT_EQ(c.args, (std::vector<std::string>{"--format=custom", "--compress=0", "--no-password", "--host=db.example",
                                              "--port=3307", "--username=moor", "--dbname=shop", "--schema-only"}));
  EXPECT_EQ(child_env(c, "PGPASSFILE"), "/dev/fd/3");
  EXPECT_EQ(c.passed_descriptors, std::vector<int>{m_credentials->memory.fd()});
  EXPECT_EQ(child_env(c, "PGCONNECT_TIMEOUT"), "10");
  EXPECT_EQ(child_env(c, "PGAPPNAME"), "QuillMoor");
  EXPECT_EQ(child_env(c, "PGSSLMODE"), "disable");
  // The direct transport must leave these unset, so libpq resolves the host itself and keeps its
  // own defaults.
  EXPECT_FALSE(child_env(c, "PGHOSTADDR"));
  EXPECT_FALSE(child_env(c, "PGGSSENCMODE"));
  EXPECT_FALSE(child_env(c, "PGSSLROOTCERT"));
  EXPECT_FALSE(child_env(c, "PGPASSWORD"));

  pg.transport = DatabaseTransport::SshTunnel;
  pg.tls_mode = DatabaseTlsMode::VerifyFull;
  pg.ca_certificate = "/etc/ca.pem";
  c = command(pg, false);
  // Without check_run no "--schema-only" follows, so the database name stays last.
  EXPECT_EQ(c.args.back(), "--dbname=shop");
  EXPECT_EQ(child_env(c, "PGHOSTADDR"), "127.0.0.1");
  EXPECT_EQ(child_env(c, "PGGSSENCMODE"), "disable");
  EXPECT_EQ(child_env(c, "PGSSLMODE"), "verify-full");
  EXPECT_EQ(child_env(c, "PGSSLROOTCERT"), "/etc/ca.pem");
}

TEST_F(DumpCommandTest, CredentialsNeverTouchTheDiskAndReachTheChildAsItsDescriptorThree) {
  DatabaseConfig pg = direct("postgresql");
  std::string proc_path;
  {
    // The inner block ends the file's life, so the check after it can see that the contents went
    // with the handle.
    const CredentialsFile file = MUST(write_credentials_file(pg, "s:cret"));
    // Nothing in the scratch folder, nothing in the temporary folder: a
    // crash now would leave no secret behind.
    EXPECT_TRUE(fs::is_empty(m_work.path()));
    proc_path = "/proc/self/fd/" + std::to_string(file.memory.fd());
    // Linux shows a memory file as "/memfd:" and its name, followed by a suffix. Searching
    // backwards from position 0 can match only at the start, so the suffix does not matter.
    EXPECT_EQ(fs::read_symlink(proc_path).string().rfind("/memfd:client.cnf", 0), 0U);
    struct stat st {};
    ASSERT_EQ(::stat(proc_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600U);
    // The utility's view, through the command as built.
    platform::ChildSpec command = build_dump_command(pg, "/bin/cat", file, false);
    // cat gets the path in place of pg_dump's options; the passed descriptor stays as it was
    // built.
    command.args = {file.file.string()};
    auto child = MUST(platform::ChildProcess::spawn(command));
    platform::FileHandle out = child.take_stdout();
    std::string seen;
    std::byte buffer[256];
    while (const std::size_t n = MUST(out.read_some(buffer))) seen.append(reinterpret_cast<const char*>(buffer), n);
    // A colon separates the fields of a pgpass line, so the one inside the password has to arrive
    // as "\:".
    EXPECT_EQ(seen, "db.example:3307:shop:moor:s\\:cret\n");
    EXPECT_TRUE(MUST(child.wait()).success());
  }
  // Closing the handle removed the descriptor's entry under /proc.
  EXPECT_FALSE(fs::exists(proc_path));
  UiLanguageScope en(kUiEnglish);
  // A pgpass entry is one line, so a password with a line break has to be refused, not written.
  Result<CredentialsFile> refused = write_credentials_file(pg, "a\nb");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(fs::is_empty(m_work.path()));
}

}  // namespace
}  // namespace moor::database

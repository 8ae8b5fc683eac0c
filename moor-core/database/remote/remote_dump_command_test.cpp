#include "moor-core/database/remote/remote_dump_command.h"

#include <gtest/gtest.h>

#include "moor-core/testing/run_process.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::database {
namespace {

DatabaseConfig config(const char* engine) {
  DatabaseConfig c;
  c.engine = StoredKind<DatabaseEngine>::parse(engine);
  c.host = "db.local";
  c.port = 5432;
  c.username = "moor";
  c.name = "shop";
  return c;
}

constexpr const char* kScriptHead =
    "set -eu\n"
    "umask 077\n"
    "dir=$(mktemp -d /tmp/quillmoor-db.XXXXXXXX)\n"
    "trap 'rm -f \"$dir/client.cnf\"; rmdir \"$dir\"' EXIT\n"
    "trap 'exit 130' HUP INT TERM\n"
    "cat > \"$dir/client.cnf\"\n"
    "unset MYSQL_PWD PGPASSWORD PGSERVICE PGSERVICEFILE PGOPTIONS\n";

TEST(RemoteDumpCommand, ToolLinesByEngine) {
  EXPECT_EQ(shell_quote("it's"), "'it'\\''s'");
  DatabaseConfig maria = config("mariadb");
  maria.include_events = false;
  const std::string maria_line =
      "MYSQL_TEST_LOGIN_FILE=\"$dir/no-login\" mariadb-dump --defaults-file=\"$dir/client.cnf\" "
      "--single-transaction --quick --hex-blob --comments --dump-date --triggers --no-tablespaces "
      "--default-character-set=utf8mb4 --routines --skip-events  --databases 'shop'\n";
  EXPECT_EQ(build_remote_dump_command(maria), "sh -c " + shell_quote(kScriptHead + maria_line));
  const std::string mysql = build_remote_dump_command(config("mysql"));
  EXPECT_NE(mysql.find(" mysqldump --defaults-file="), std::string::npos);
  EXPECT_NE(mysql.find("--routines --events --set-gtid-purged=OFF --databases "), std::string::npos);
  DatabaseConfig pg = config("postgresql");
  pg.username = "o'neil";
  EXPECT_EQ(build_remote_dump_command(pg),
            "sh -c " + shell_quote(std::string(kScriptHead) +
                                   "PGPASSFILE=\"$dir/client.cnf\" PGCONNECT_TIMEOUT=10 PGAPPNAME=QuillMoor pg_dump "
                                   "--format=custom --compress=0 --no-password --host='db.local' --port=5432 "
                                   "--username='o'\\''neil' --dbname='shop'\n"));
  EXPECT_NE(build_remote_check_command(pg).find("--schema-only --format=custom"), std::string::npos);
  EXPECT_NE(build_remote_check_command(maria).find("--no-data --single-transaction"), std::string::npos);
}

TEST(RemoteDumpCommand, ScriptRunsInAShellWithTheCredentialsFromStandardInput) {
  // The script run by a local sh with a stand-in "pg_dump" on PATH that shows
  // what the real one would read: its arguments and the credentials file.
  testing::TempDir tools;
  testing::write_file(tools / "pg_dump",
                      "#!/bin/sh\nprintf '%s\\n' \"$@\"; stat -c %a \"$PGPASSFILE\" \"${PGPASSFILE%/*}\"; "
                      "cat \"$PGPASSFILE\"; echo \"pw=${PGPASSWORD-unset}\"; echo \"$PGPASSFILE\" > " +
                          (tools / "where").string() + "\n");
  std::filesystem::permissions(tools / "pg_dump", std::filesystem::perms::owner_all);
  DatabaseConfig pg = config("postgresql");
  pg.name = "shop; touch /tmp/pwned";
  const std::string command = build_remote_dump_command(pg);
  ASSERT_TRUE(command.starts_with("sh -c "));
  // The server's shell reads the whole command line, as an exec channel does.
  testing::ProcessOutput out =
      testing::run_process({"/bin/sh", "-c", command}, "db.local:5432:shop:moor:secret\n",
                           {{"PATH", tools.path().string() + ":/usr/bin:/bin"}, {"PGPASSWORD", "leak"}});
  EXPECT_EQ(out.exit_status, 0) << out.err;
  EXPECT_EQ(out.out,
            "--format=custom\n--compress=0\n--no-password\n--host=db.local\n--port=5432\n--username=moor\n"
            "--dbname=shop; touch /tmp/pwned\n600\n700\ndb.local:5432:shop:moor:secret\npw=unset\n");
  const std::string used = testing::read_file(tools / "where");
  EXPECT_TRUE(used.starts_with("/tmp/quillmoor-db."));
  EXPECT_FALSE(std::filesystem::exists(used.substr(0, used.size() - 1)));
}

}  // namespace
}  // namespace moor::database

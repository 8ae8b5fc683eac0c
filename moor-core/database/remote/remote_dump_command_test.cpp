// The remote dump command run the way the server runs it: a local sh reads
// the whole command line, as an exec channel's shell does. Stand-in utilities
// on PATH show what the real ones would get; the real utilities against real
// servers are in remote_dump_peers_test.cpp.
#include "moor-core/database/remote/remote_dump_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "moor-core/testing/run_process.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::database {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool contains(const std::vector<std::string>& items, const std::string& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

// A folder of stand-in tools for the script's PATH, and a place where any
// command smuggled in through a settings value would leave its mark.
class DumpScript : public ::testing::Test {
 protected:
  // A stand-in utility: records its arguments, the credentials file it was
  // pointed at (path, mode, folder mode, content), what the variables that
  // could redirect it hold, then writes `dump` as the dump and runs `then`.
  void add_utility(const std::string& name, const std::string& then = "") {
    write_tool(name, "printf '%s\\n' \"$@\" > " + path("args") +
                         "\ncnf=${PGPASSFILE:-}\n"
                         "for a; do case $a in --defaults-file=*) cnf=${a#--defaults-file=};; esac; done\n"
                         "echo \"$cnf\" > " +
                         path("cnf-path") + "\nstat -c %a \"$cnf\" \"${cnf%/*}\" > " + path("modes") +
                         "\ncat \"$cnf\" > " + path("cnf") +
                         "\necho \"${MYSQL_PWD-unset} ${PGPASSWORD-unset} ${PGOPTIONS-unset}\" > " + path("env") +
                         "\necho \"${MYSQL_TEST_LOGIN_FILE-unset}\" > " + path("login-file") +
                         "\nprintf 'the dump'\n" + then + "\n");
  }
  void write_tool(const std::string& name, const std::string& body) {
    testing::write_file(m_tools / name, "#!/bin/sh\n" + body);
    fs::permissions(m_tools / name, fs::perms::owner_all);
  }
  testing::ProcessOutput run(const std::string& command) {
    return testing::run_process({"/bin/sh", "-c", command}, kCredentials,
                                {{"PATH", m_tools.path().string() + ":/usr/bin:/bin"},
                                 {"MYSQL_PWD", "leak"},
                                 {"PGPASSWORD", "leak"},
                                 {"PGOPTIONS", "leak"}});
  }
  std::string path(const std::string& name) const { return (m_tools / name).string(); }
  std::string recorded(const std::string& name) const {
    std::string text = testing::read_file(m_tools / name);
    if (text.ends_with('\n')) text.pop_back();
    return text;
  }
  // A settings value that runs a command if any shell reads it unquoted.
  std::string hostile(const std::string& what) const {
    const std::string mark = (m_tools / ("pwned-" + what)).string();
    return "x'; touch " + mark + "; echo '$(touch " + mark + ")`touch " + mark + "` \"$HOME\" ; touch " + mark;
  }
  bool any_mark() const {
    for (const auto& entry : fs::directory_iterator(m_tools.path())) {
      if (entry.path().filename().string().starts_with("pwned-")) return true;
    }
    return false;
  }

  static constexpr const char* kCredentials = "[client]\npassword=\"s3cret\"\n";
  testing::TempDir m_tools;
};

DatabaseConfig config(const char* engine) {
  DatabaseConfig c;
  c.engine = StoredKind<DatabaseEngine>::parse(engine);
  c.host = "db.local";
  c.port = 5432;
  c.username = "moor";
  c.name = "shop";
  return c;
}

TEST(ShellQuote, EveryValueComesBackUnchangedFromTheShell) {
  for (std::string value : {"", "it's", "''", "$(id) `id` $HOME ${x:-y} \\ \" ; & | * ? ~ \n !", "a'\\''b"}) {
    SCOPED_TRACE(value);
    testing::ProcessOutput out = testing::run_process({"/bin/sh", "-c", "printf %s " + shell_quote(value)});
    EXPECT_EQ(out.exit_status, 0) << out.err;
    EXPECT_EQ(out.out, value);
  }
}

TEST_F(DumpScript, EachEngineGetsItsUtilityTheCredentialsAndHostileValuesAsPlainWords) {
  struct Case {
    const char* engine;
    const char* utility;
  };
  for (const Case c : {Case{"mariadb", "mariadb-dump"}, Case{"mysql", "mysqldump"}, Case{"postgresql", "pg_dump"},
                       Case{"something-else", "mysqldump"}}) {
    SCOPED_TRACE(c.engine);
    add_utility(c.utility);
    DatabaseConfig db = config(c.engine);
    db.name = hostile("name");
    db.host = hostile("host");
    db.username = hostile("user");
    testing::ProcessOutput out = run(build_remote_dump_command(db));
    ASSERT_EQ(out.exit_status, 0) << out.err;
    EXPECT_EQ(out.out, "the dump");  // the dump is the command's standard output
    EXPECT_FALSE(any_mark()) << "a settings value ran as a command";

    const std::vector<std::string> args = lines_of(testing::read_file(m_tools / "args"));
    const std::string cnf = recorded("cnf-path");
    EXPECT_TRUE(cnf.starts_with("/tmp/quillmoor-db.")) << cnf;
    EXPECT_TRUE(cnf.ends_with("/client.cnf")) << cnf;
    EXPECT_EQ(recorded("cnf"), std::string(kCredentials).substr(0, std::strlen(kCredentials) - 1));
    EXPECT_EQ(recorded("modes"), "600\n700");
    EXPECT_EQ(recorded("env"), "unset unset unset");
    EXPECT_FALSE(fs::exists(fs::path(cnf).parent_path())) << "the private folder outlived the shell";
    if (std::string(c.engine) == "postgresql") {
      for (const std::string& wanted :
           {"--host=" + db.host, "--username=" + db.username, "--dbname=" + db.name, std::string("--port=5432"),
            std::string("--format=custom"), std::string("--no-password")}) {
        EXPECT_TRUE(contains(args, wanted)) << wanted;
      }
    } else {
      // MySQL's tools take the option file only as their first argument.
      ASSERT_GE(args.size(), 3u);
      EXPECT_EQ(args.front(), "--defaults-file=" + cnf);
      EXPECT_EQ(std::vector<std::string>(args.end() - 2, args.end()),
                (std::vector<std::string>{"--databases", db.name}));
      EXPECT_TRUE(contains(args, "--single-transaction"));
      EXPECT_EQ(contains(args, "--set-gtid-purged=OFF"),
                std::string(c.utility) == "mysqldump" && std::string(c.engine) == "mysql");
      // The host, user and password travel in the credentials, never here.
      EXPECT_TRUE(std::none_of(args.begin(), args.end(), [&](const std::string& a) {
        return a.find(db.host) != std::string::npos || a.find(db.username) != std::string::npos;
      }));
      const std::string login_file = recorded("login-file");
      EXPECT_NE(login_file, "unset");
      EXPECT_FALSE(fs::exists(login_file)) << "the login-path file must be one that does not exist";
    }
  }
}

TEST_F(DumpScript, RoutinesAndEventsFollowTheSettings) {
  add_utility("mariadb-dump");
  for (bool routines : {true, false}) {
    for (bool events : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "routines " << routines << ", events " << events);
      DatabaseConfig db = config("mariadb");
      db.include_routines = routines;
      db.include_events = events;
      ASSERT_EQ(run(build_remote_dump_command(db)).exit_status, 0);
      const std::vector<std::string> args = lines_of(testing::read_file(m_tools / "args"));
      EXPECT_TRUE(contains(args, routines ? "--routines" : "--skip-routines"));
      EXPECT_TRUE(contains(args, events ? "--events" : "--skip-events"));
    }
  }
}

TEST_F(DumpScript, TheCheckAsksForTheSchemaOnly) {
  add_utility("pg_dump");
  add_utility("mariadb-dump");
  ASSERT_EQ(run(build_remote_check_command(config("postgresql"))).exit_status, 0);
  EXPECT_TRUE(contains(lines_of(testing::read_file(m_tools / "args")), "--schema-only"));
  ASSERT_EQ(run(build_remote_check_command(config("mariadb"))).exit_status, 0);
  EXPECT_TRUE(contains(lines_of(testing::read_file(m_tools / "args")), "--no-data"));
}

TEST_F(DumpScript, AFailedStepStopsTheScriptAndTheUtilitysStatusIsTheCommands) {
  // No private folder: the utility never runs without its credentials file.
  add_utility("pg_dump");
  write_tool("mktemp", "exit 1\n");
  testing::ProcessOutput out = run(build_remote_dump_command(config("postgresql")));
  EXPECT_NE(out.exit_status, 0);
  EXPECT_FALSE(fs::exists(m_tools / "args")) << "the utility ran after a failed step";
  fs::remove(m_tools / "mktemp");

  add_utility("pg_dump", "exit 3");
  out = run(build_remote_dump_command(config("postgresql")));
  EXPECT_EQ(out.exit_status, 3);
  EXPECT_FALSE(fs::exists(fs::path(recorded("cnf-path")).parent_path()));
}

TEST_F(DumpScript, ATerminatedShellEndsWith130AndRemovesItsFolder) {
  // The utility's session is hung up or stopped: the shell gets TERM.
  add_utility("pg_dump", "kill -TERM $PPID");
  testing::ProcessOutput out = run(build_remote_dump_command(config("postgresql")));
  EXPECT_EQ(out.exit_status, 130);
  EXPECT_FALSE(fs::exists(fs::path(recorded("cnf-path")).parent_path()));
}

}  // namespace
}  // namespace moor::database

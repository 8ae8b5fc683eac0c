/*
 * Checks how command lines are read at two levels. The first test runs the built program once per
 * table row and compares exit status, stdout and stderr exactly; the other two call
 * parse_command_line directly and look inside the StartProgram it returns. Rows that must fail
 * therefore go in the first table, with the error text the user sees, and rows that would open the
 * window go in the second.
 */
#include "quillmoor/main/command_line.h"

#include <gtest/gtest.h>

#include "moor-core/testing/run_process.h"
#include "moor-core/testing/temp_dir.h"

namespace quillmoor {
namespace {

using moor::testing::run_process;

// Every command line that ends without opening the window, checked on the
// real program: what it prints on each stream and its exit status. The
// start-up language is Russian. Command lines that start the window are
// checked below on the parsed result (the window itself has its own test).
TEST(CommandLineTest, TheProgramAnswersEachCommandLine) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  // The expected texts are spelled out rather than built from kUsageLine, so a change to that
  // constant fails here. The "Error: " prefix and the newline are added by main.
  const std::string usage_ru = "Error: Использование: quillmoor-app [--data-dir PATH | --version | --self-check]\n";
  const std::string too_many = "Error: Слишком много аргументов\n";
  const std::string bad_pid = "Error: Некорректный PID родительского процесса\n";
  // Help and version ignore what follows them, while --self-check rejects it. A missing value
  // gives a different error for each option: the usage line for --update-ready, the PID text for
  // --wait-for-parent, its own text for --data-dir. 4294967296 is 2^32, one more than 32 unsigned
  // bits hold, and the byte \xff never occurs in valid UTF-8. The self-check row expects a build
  // where update_channel_configured() is false, and a new product version means editing three
  // rows.
  const Case cases[] = {
      {"help", {"--help"}, 0, "quillmoor-app [--data-dir PATH | --version | --self-check]\n", ""},
      {"short help, rest ignored",
       {"-h", "--bogus"},
       0,
       "quillmoor-app [--data-dir PATH | --version | --self-check]\n",
       ""},
      {"version", {"--version"}, 0, "Дорби 0.2.7\n", ""},
      {"version ignores what follows", {"--version", "--data-dir", "/x"}, 0, "Дорби 0.2.7\n", ""},
      {"self-check without a channel",
       {"--self-check"},
       0,
       "{\"update_channel_ready\":false,\"version\":\"0.2.7\"}\n",
       ""},
      {"self-check with more", {"--self-check", "x"}, 1, "", too_many},
      {"data-dir alone", {"--data-dir"}, 1, "", "Error: Укажите путь после --data-dir\n"},
      {"data-dir twice", {"--data-dir", "a", "--data-dir", "b"}, 1, "", too_many},
      {"relaunch after the option", {"--data-dir", "a", "--update-ready", "m"}, 1, "", too_many},
      {"both relaunch kinds", {"--update-rolled-back", "--update-ready", "m"}, 1, "", usage_ru},
      {"update-ready last", {"--update-ready"}, 1, "", usage_ru},
      {"negative pid", {"--wait-for-parent", "-5"}, 1, "", bad_pid},
      {"lone plus", {"--wait-for-parent", "+"}, 1, "", bad_pid},
      {"empty pid", {"--wait-for-parent", ""}, 1, "", bad_pid},
      {"pid too large", {"--wait-for-parent", "4294967296"}, 1, "", bad_pid},
      {"pid missing", {"--wait-for-parent"}, 1, "", bad_pid},
      {"pid not a number", {"--wait-for-parent", "12a"}, 1, "", bad_pid},
      {"pid not unicode", {"--wait-for-parent", "1\xff"}, 1, "", bad_pid},
      {"unknown option", {"--verbose"}, 1, "", usage_ru},
      {"unknown short option", {"-v"}, 1, "", usage_ru},
  };
  moor::testing::TempDir home;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv{QUILLMOOR_APP};
    for (const std::string& a : c.args) argv.push_back(a);
    // HOME points at the temporary directory, which all rows share, so the user's own home is not
    // used.
    moor::testing::ProcessOutput got = run_process(argv, {}, {{"HOME", home.path().string()}, {"XDG_DATA_HOME", ""}});
    EXPECT_EQ(got.exit_status, c.status);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, c.err);
  }
}

TEST(CommandLineTest, CommandLinesThatStartTheWindowCarryTheirSettings) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::filesystem::path> data_dir;
    std::optional<std::filesystem::path> update_ready;
    bool rolled_back;
  };
  // "+4294967295" is the largest PID accepted, and a leading plus is allowed; one more is refused
  // in the table above. The PID is covered here by the parse succeeding.
  const Case cases[] = {
      {"no arguments", {}, std::nullopt, std::nullopt, false},
      {"data-dir with a path", {"--data-dir", "d"}, "d", std::nullopt, false},
      {"full relaunch", {"--update-ready", "m", "--wait-for-parent", "123", "--data-dir", "d"}, "d", "m", false},
      {"rolled back", {"--update-rolled-back", "--wait-for-parent", "+4294967295"}, std::nullopt, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    moor::Result<CommandLine> parsed = parse_command_line(c.args);
    // ASSERT rather than EXPECT, because the next line dereferences the result; a failure ends the
    // whole test, skipping the remaining rows.
    ASSERT_TRUE(parsed.has_value());
    const auto* start = std::get_if<StartProgram>(&*parsed);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->data_dir, c.data_dir);
    EXPECT_EQ(start->relaunch.update_ready, c.update_ready);
    EXPECT_EQ(start->relaunch.rolled_back, c.rolled_back);
  }
}

// Covers the accepted order, relaunch arguments first and --data-dir after them; the reverse order
// is the "relaunch after the option" row of the first test.
TEST(CommandLineTest, RelaunchArgumentsAreReadOnlyAtTheFront) {
  std::vector<std::string> args{"--update-ready", "/tmp/mark", "--wait-for-parent", "7", "--data-dir", "d"};
  moor::Result<CommandLine> parsed = parse_command_line(args);
  ASSERT_TRUE(parsed.has_value());
  const auto* start = std::get_if<StartProgram>(&*parsed);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->relaunch.update_ready, std::filesystem::path("/tmp/mark"));
  EXPECT_FALSE(start->relaunch.rolled_back);
  EXPECT_EQ(start->data_dir, std::filesystem::path("d"));
}

}  // namespace
}  // namespace quillmoor

#include "moor-core/platform/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>

#include "moor-core/testing/temp_dir.h"

namespace moor::platform {
namespace {

std::string read_all(FileHandle& pipe) {
  std::string out;
  std::byte buffer[4096];
  for (;;) {
    auto n = MUST(pipe.read_some(buffer));
    if (n == 0) return out;
    out.append(reinterpret_cast<const char*>(buffer), n);
  }
}

ChildSpec shell(std::string script) { return ChildSpec{.program = "/bin/sh", .args = {"-c", std::move(script)}}; }

TEST(ChildProcessTest, ArgumentsReachTheProgramUnchangedAndOutputAndStatusComeBack) {
  ChildSpec spec = shell(R"(printf '%s|' "$@"; read line || echo eof; exit 3)");
  spec.args.insert(spec.args.end(), {"sh", "two words", "$HOME", "'\"; rm -rf x", ""});
  auto child = MUST(ChildProcess::spawn(spec));
  FileHandle out = child.take_stdout();
  EXPECT_EQ(read_all(out), "two words|$HOME|'\"; rm -rf x||eof\n");
  const ChildExit exit = MUST(child.wait());
  EXPECT_EQ(exit.code, 3);
  EXPECT_FALSE(exit.success());
}

TEST(ChildProcessTest, BareNamesAreFoundOnThePathAndAMissingProgramIsTheSystemError) {
  auto found = MUST(ChildProcess::spawn(ChildSpec{.program = "true"}));
  EXPECT_TRUE(MUST(found.wait()).success());

  auto missing = ChildProcess::spawn(ChildSpec{.program = "quillmoor-no-such-program"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
  EXPECT_EQ(missing.error().os_code(), ENOENT);
  auto not_there = ChildProcess::spawn(ChildSpec{.program = "/nonexistent/kubectl"});
  ASSERT_FALSE(not_there);
  EXPECT_EQ(not_there.error().kind(), ErrorKind::NotFound);
}

TEST(ChildProcessTest, EnvironmentAndWorkingFolderAreThoseOfTheSpec) {
  moor::testing::TempDir dir;
  ChildSpec spec = shell("echo \"$ONLY|${HOME:-unset}\"; pwd");
  spec.environment = std::vector<std::string>{"ONLY=this", "PATH=/usr/bin:/bin"};
  spec.working_dir = dir.path();
  auto child = MUST(ChildProcess::spawn(spec));
  FileHandle out = child.take_stdout();
  EXPECT_EQ(read_all(out), "this|unset\n" + dir.path().string() + "\n");
  EXPECT_TRUE(MUST(child.wait()).success());
}

TEST(ChildProcessTest, PassedDescriptorsArriveAsThreeFourInOrderAndNoOtherDoes) {
  FileHandle first = MUST(create_memory_file("first"));
  FileHandle second = MUST(create_memory_file("second"));
  FileHandle kept = MUST(create_memory_file("kept"));
  MUST(first.write_all(std::as_bytes(std::span(std::string_view("one")))));
  MUST(second.write_all(std::as_bytes(std::span(std::string_view("two")))));
  struct stat st {};
  ASSERT_EQ(::fstat(first.fd(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600U);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // Given in the reverse of their numbers: the order of the list counts.
  ChildSpec spec =
      shell("cat /dev/fd/3; echo; cat /dev/fd/4; echo; ls -l /proc/$$/fd | grep -o 'memfd:[a-z]*' | sort");
  spec.passed_descriptors = {second.fd(), first.fd()};
  auto child = MUST(ChildProcess::spawn(spec));
  FileHandle out = child.take_stdout();
  // The shell holds the two passed files and not the third.
  EXPECT_EQ(read_all(out), "two\none\nmemfd:first\nmemfd:second\n");
  EXPECT_TRUE(MUST(child.wait()).success());
}

TEST(ChildProcessTest, TryWaitDoesNotBlockAndKillEndsTheWholeGroupAsASignalDeath) {
  // The shell starts a grandchild that holds the pipe open; only a kill of
  // the group lets the pipe reach its end.
  auto child = MUST(ChildProcess::spawn(shell("sleep 60 & echo started; wait")));
  FileHandle out = child.take_stdout();
  std::byte first[8];
  ASSERT_EQ(MUST(out.read_some(first)), 8U);
  EXPECT_FALSE(MUST(child.try_wait()).has_value());
  ASSERT_TRUE(child.kill());
  EXPECT_EQ(read_all(out), "");  // end of file: no process of the group holds the pipe
  const ChildExit exit = MUST(child.wait());
  EXPECT_FALSE(exit.code.has_value());
  EXPECT_EQ(exit.signal, SIGKILL);
  EXPECT_FALSE(exit.success());
}

TEST(ChildProcessTest, AnEndedChildIsSeenByTryWaitAndDroppingARunningChildKillsIt) {
  auto quick = MUST(ChildProcess::spawn(
      ChildSpec{.program = "/bin/sh", .args = {"-c", "exit 0"}, .stdout_mode = ChildOutput::Null}));
  std::optional<ChildExit> ended;
  for (int i = 0; i < 500 && !ended; ++i) {
    ended = MUST(quick.try_wait());
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(ended.has_value());
  EXPECT_TRUE(ended->success());
  EXPECT_TRUE(MUST(quick.wait()).success());

  pid_t pid = -1;
  {
    auto slow = MUST(ChildProcess::spawn(shell("sleep 60")));
    pid = slow.pid();
  }
  EXPECT_NE(::kill(pid, 0), 0);  // killed and reaped: no such process any more
}

// Whether the process is gone: no such process, or a zombie that nobody
// reaps (an orphan's new parent may be slow to).
bool process_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Polls until every process is gone; false when `bound` passed first.
bool all_gone_within(const std::vector<pid_t>& pids, std::chrono::seconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    bool gone = true;
    for (pid_t pid : pids) gone = gone && process_gone(pid);
    if (gone) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Runs in a child of the test below: starts, from a thread that ends at
// once, a shell that starts a grandchild, prints both their ids and waits to
// be killed.
TEST(ChildProcessOrphanHelper, StartsAFamilyAndWaits) {
  if (std::getenv("MOOR_CHILD_PROCESS_HELPER") == nullptr) GTEST_SKIP() << "runs as a child process";
  std::optional<ChildProcess> child;
  std::thread([&] { child.emplace(MUST(ChildProcess::spawn(shell("sleep 600 & echo $$ $!; wait")))); }).join();
  FileHandle out = child->take_stdout();
  std::string line;
  std::byte c[1];
  while (MUST(out.read_some(c)) == 1 && c[0] != std::byte{'\n'}) line.push_back(static_cast<char>(c[0]));
  std::cout << "family " << line << std::endl;
  for (;;) ::pause();
}

TEST(ChildProcessTest, ChildrenAndTheirChildrenEndWhenTheProgramIsKilled) {
  char self[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  ChildSpec spec{.program = self, .args = {"--gtest_filter=ChildProcessOrphanHelper.*"}};
  spec.environment = inherited_environment();
  spec.environment->push_back("MOOR_CHILD_PROCESS_HELPER=1");
  auto program = MUST(ChildProcess::spawn(spec));
  FileHandle out = program.take_stdout();
  std::string text;
  std::byte buffer[256];
  while (text.find('\n', text.find("family ")) == std::string::npos) {
    const std::size_t got = MUST(out.read_some(buffer));
    ASSERT_GT(got, 0U) << text;
    text.append(reinterpret_cast<const char*>(buffer), got);
  }
  std::istringstream family(text.substr(text.find("family ") + 7));
  pid_t shell_pid = 0;
  pid_t sleep_pid = 0;
  family >> shell_pid >> sleep_pid;
  ASSERT_GT(shell_pid, 0);
  ASSERT_GT(sleep_pid, 0);
  // The thread that started them has ended; they live on with the program.
  EXPECT_FALSE(process_gone(shell_pid));
  EXPECT_FALSE(process_gone(sleep_pid));

  ASSERT_EQ(::kill(program.pid(), SIGKILL), 0);
  EXPECT_EQ(MUST(program.wait()).signal, SIGKILL);
  EXPECT_TRUE(all_gone_within({shell_pid, sleep_pid}, std::chrono::seconds(60)));
}

TEST(ChildProcessTest, WhatAChildLeftInItsGroupEndsWhenTheChildIsReaped) {
  // The shell leaves a grandchild behind and exits at once.
  auto child = MUST(ChildProcess::spawn(shell("sleep 600 >/dev/null & echo $!")));
  FileHandle out = child.take_stdout();
  const pid_t left = std::stoi(read_all(out));
  EXPECT_TRUE(MUST(child.wait()).success());
  EXPECT_TRUE(all_gone_within({left}, std::chrono::seconds(60)));
}

}  // namespace
}  // namespace moor::platform

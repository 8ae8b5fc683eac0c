#include "moor-core/platform/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <span>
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
  ChildSpec spec = shell("cat /dev/fd/3; echo; cat /dev/fd/4; echo; ls -l /proc/$$/fd | grep -o 'memfd:[a-z]*' | sort");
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
  auto quick = MUST(ChildProcess::spawn(ChildSpec{.program = "/bin/sh", .args = {"-c", "exit 0"},
                                                  .stdout_mode = ChildOutput::Null}));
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

}  // namespace
}  // namespace moor::platform

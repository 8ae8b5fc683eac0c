#include "moor-core/scratch/pipe_drain.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "moor-core/testing/temp_dir.h"

namespace moor {
namespace {

// A real child with its standard output and standard error on pipes.
struct Child {
  pid_t pid = -1;
  platform::FileHandle out;
  platform::FileHandle err;

  int wait() const {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  }
};

Child spawn_shell(const std::string& script) {
  int out[2];
  int err[2];
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::string sh = "/bin/sh";
  std::string dash_c = "-c";
  std::string body = script;
  char* argv[] = {sh.data(), dash_c.data(), body.data(), nullptr};
  Child child;
  EXPECT_EQ(::posix_spawn(&child.pid, "/bin/sh", &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  child.out = platform::FileHandle(out[0]);
  child.err = platform::FileHandle(err[0]);
  return child;
}

std::size_t complete_size(const Result<PipeOutput>& r) {
  EXPECT_TRUE(r.has_value()) << r.error().text();
  const auto* complete = std::get_if<CompleteOutput>(&*r);
  EXPECT_NE(complete, nullptr);
  return complete == nullptr ? 0 : complete->bytes.size();
}

TEST(PipeDrainTest, BothStreamsOfAChildAreReadTogether) {
  // 1 MiB on each stream fills both pipes many times over: reading one after
  // the other would stall the child.
  Child child = spawn_shell("head -c 1048576 /dev/zero; head -c 1048576 /dev/zero >&2; printf end; printf err >&2");
  PipeDrainThread out(std::move(child.out));
  PipeDrainThread err(std::move(child.err));
  Result<PipeOutput> out_result = out.join();
  Result<PipeOutput> err_result = err.join();
  EXPECT_EQ(child.wait(), 0);
  ASSERT_EQ(complete_size(out_result), 1048576u + 3);
  ASSERT_EQ(complete_size(err_result), 1048576u + 3);
  EXPECT_EQ(std::get<CompleteOutput>(*out_result).bytes.substr(1048576), "end");
  EXPECT_EQ(std::get<CompleteOutput>(*err_result).bytes.substr(1048576), "err");
}

TEST(PipeDrainTest, ExactlyTheLimitIsCompleteAndOneByteMoreIsOverTheLimit) {
  {
    Child child = spawn_shell("head -c 134217728 /dev/zero");
    Result<PipeOutput> r = drain_pipe_thread(std::move(child.out));
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(complete_size(r), kPipeOutputLimit);
  }
  {
    // The writer of more than the limit is left with a closed pipe: reading
    // stops at limit + 1 and the child ends on SIGPIPE rather than being read
    // to its end.
    Child child = spawn_shell("head -c 134217729 /dev/zero; exec cat /dev/zero");
    Result<PipeOutput> r = drain_pipe_thread(std::move(child.out));
    const int status = child.wait();
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_TRUE(std::holds_alternative<OutputOverLimit>(*r));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
  }
}

TEST(PipeDrainTest, AnEmptyOutputIsComplete) {
  Child child = spawn_shell("exit 3");
  Result<PipeOutput> r = drain_pipe_thread(std::move(child.out));
  child.wait();
  EXPECT_EQ(complete_size(r), 0u);
}

TEST(PipeDrainTest, AReadErrorIsReturnedAndTheHandleClosed) {
  testing::TempDir dir;
  const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  Result<PipeOutput> r = drain_pipe_thread(platform::FileHandle(fd));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().os_code(), EISDIR);
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // closed (nothing else in this test opens files)
}

}  // namespace
}  // namespace moor

#include "moor-core/pipes/pipe_drain.h"

#include <fcntl.h>
#include <csignal>

#include <gtest/gtest.h>

#include <string>

#include "moor-core/platform/child_process.h"
#include "moor-core/testing/temp_dir.h"

namespace moor {
namespace {

// A real shell child with its standard output and standard error on pipes.
platform::ChildProcess spawn_shell(const std::string& script) {
  platform::ChildSpec spec{"/bin/sh", {"-c", script}};
  spec.stderr_mode = platform::ChildOutput::Pipe;
  return MUST(platform::ChildProcess::spawn(spec));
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
  platform::ChildProcess child =
      spawn_shell("head -c 1048576 /dev/zero; head -c 1048576 /dev/zero >&2; printf end; printf err >&2");
  PipeDrainThread out(child.take_stdout());
  PipeDrainThread err(child.take_stderr());
  Result<PipeOutput> out_result = out.join();
  Result<PipeOutput> err_result = err.join();
  EXPECT_TRUE(MUST(child.wait()).success());
  ASSERT_EQ(complete_size(out_result), 1048576u + 3);
  ASSERT_EQ(complete_size(err_result), 1048576u + 3);
  EXPECT_EQ(std::get<CompleteOutput>(*out_result).bytes.view().substr(1048576), "end");
  EXPECT_EQ(std::get<CompleteOutput>(*err_result).bytes.view().substr(1048576), "err");
}

TEST(PipeDrainTest, ExactlyTheLimitIsCompleteAndOneByteMoreIsOverTheLimit) {
  {
    platform::ChildProcess child = spawn_shell("head -c 134217728 /dev/zero");
    Result<PipeOutput> r = drain_pipe_thread(child.take_stdout());
    EXPECT_TRUE(MUST(child.wait()).success());
    EXPECT_EQ(complete_size(r), kPipeOutputLimit);
  }
  {
    // The writer of more than the limit is left with a closed pipe: reading
    // stops at limit + 1 and the child ends on SIGPIPE rather than being read
    // to its end.
    platform::ChildProcess child = spawn_shell("head -c 134217729 /dev/zero; exec cat /dev/zero");
    Result<PipeOutput> r = drain_pipe_thread(child.take_stdout());
    const platform::ChildExit exit = MUST(child.wait());
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_TRUE(std::holds_alternative<OutputOverLimit>(*r));
    EXPECT_EQ(exit.signal, SIGPIPE);
  }
}

TEST(PipeDrainTest, AnEmptyOutputIsComplete) {
  platform::ChildProcess child = spawn_shell("exit 3");
  Result<PipeOutput> r = drain_pipe_thread(child.take_stdout());
  (void)child.wait();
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

#pragma once

#include <cstddef>
#include <optional>
#include <thread>
#include <variant>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/platform/file_handle.h"

namespace moor {

// The most output of one child process that is taken in: 128 MiB. Reading
// stops one byte past it, which tells an output of exactly 128 MiB from a
// longer one.
inline constexpr std::size_t kPipeOutputLimit = std::size_t{128} * 1024 * 1024;

// The whole output of a stream: the child closed it after at most
// kPipeOutputLimit bytes. Kept in a wiping buffer: a child's output may hold
// secrets (Kubernetes objects, dumps).
struct CompleteOutput {
  SecretBuffer bytes;
};

// The child wrote more than kPipeOutputLimit bytes. Nothing of it is kept
// (the bytes read were wiped), so cut output can never pass for the whole.
struct OutputOverLimit {};

using PipeOutput = std::variant<CompleteOutput, OutputOverLimit>;

// Thread body: reads `pipe` (the read end of a child's output) to its end, at
// most kPipeOutputLimit + 1 bytes; reads interrupted by a signal are repeated.
// The handle is closed in every case. Returns the output, or the read error
// after the whole buffer (bytes and spare capacity) was overwritten with
// zeros, so a child's output (secrets among it) is not left in freed memory;
// growing the buffer wipes the old storage too (SecretBuffer). Blocks until the writer
// closes its end or the limit is reached: the caller ends the child to end it.
[[nodiscard]] Result<PipeOutput> drain_pipe_thread(platform::FileHandle pipe);

// drain_pipe_thread on a thread of its own, so that a child's standard output
// and standard error are read at the same time and neither pipe can fill up
// and stall the child. The thread owns the handle until it ends. Move-only;
// start, join and drop on one thread.
class PipeDrainThread {
 public:
  explicit PipeDrainThread(platform::FileHandle pipe);
  // Joins the thread: drop only after the child is ended or its pipe closed.
  ~PipeDrainThread();
  PipeDrainThread(const PipeDrainThread&) = delete;
  PipeDrainThread& operator=(const PipeDrainThread&) = delete;

  // Waits for the thread and returns its result; once only.
  [[nodiscard]] Result<PipeOutput> join();

 private:
  std::optional<Result<PipeOutput>> m_result;  // written by the thread, read after join
  std::thread m_thread;
};

}  // namespace moor

/*
 * Collects a child's output from a pipe into one wiping buffer, on the calling thread or on a
 * thread of its own. The threaded form leaves its result in m_result without a lock. That works
 * because join() reads it only after the thread has ended.
 */
#include "moor-core/pipes/pipe_drain.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "moor-core/base/thread_name.h"

namespace moor {
namespace {

constexpr std::size_t kFirstCapacity = std::size_t{64} * 1024;
// Capacity doubles from 64 KiB to 128 MiB in 11 steps; the next growth adds just the one byte that
// reveals a longer output.
constexpr std::size_t kMaxRead = kPipeOutputLimit + 1;

}  // namespace

Result<PipeOutput> drain_pipe_thread(platform::FileHandle pipe) {
  SecretBuffer buffer;
  std::size_t used = 0;
  while (used < kMaxRead) {
    // Growing moves the bytes to a larger allocation and wipes the old one.
    if (used == buffer.size()) buffer.resize(std::min(std::max(buffer.size() * 2, kFirstCapacity), kMaxRead));
    const ssize_t n = ::read(pipe.fd(), buffer.data() + used, buffer.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      const Error failure = Error::from_errno(errno);
      buffer.reset();
      return failure;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  (void)pipe.close();
  if (used > kPipeOutputLimit) {
    buffer.reset();
    return PipeOutput(OutputOverLimit{});
  }
  // Drops the unused capacity from the size, so the result counts only bytes read.
  buffer.resize(used);
  return PipeOutput(CompleteOutput{std::move(buffer)});
}

PipeDrainThread::PipeDrainThread(platform::FileHandle pipe)
    : m_thread([this, handle = std::move(pipe)]() mutable {
        set_thread_name("quillmoor-pipe");
        m_result.emplace(drain_pipe_thread(std::move(handle)));
      }) {}

PipeDrainThread::~PipeDrainThread() {
  if (m_thread.joinable()) m_thread.join();
}

Result<PipeOutput> PipeDrainThread::join() {
  if (m_thread.joinable()) m_thread.join();
  // Empty after an earlier join(), which makes a second call fail with EINVAL.
  if (!m_result.has_value()) return Error::from_errno(EINVAL);
  Result<PipeOutput> out = std::move(*m_result);
  m_result.reset();
  return out;
}

}  // namespace moor

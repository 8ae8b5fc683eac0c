#pragma once

#include <sys/types.h>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/platform/file_handle.h"

namespace moor::platform {

// This process's environment as "NAME=value" entries, in its order (a start
// for ChildSpec::environment when some variables must be dropped).
[[nodiscard]] std::vector<std::string> inherited_environment();

// Where a child's standard output or standard error goes.
enum class ChildOutput : std::uint8_t {
  Null,  // the null device: whatever the child writes there is dropped
  Pipe,  // a pipe whose read end the parent takes (take_stdout / take_stderr)
};

// Where a child's standard input comes from.
enum class ChildInput : std::uint8_t {
  Null,  // the null device: the child reads end of file at once
  Pipe,  // a pipe whose write end the parent takes (take_stdin)
};

// What to start. The argument vector is handed to the program as it is: no
// shell, no quoting, no expansion.
struct ChildSpec {
  // A path (holding "/"), or a bare name looked up on the parent's PATH.
  std::filesystem::path program{};
  // The arguments after argv[0] (argv[0] is `program` as written).
  std::vector<std::string> args{};
  ChildInput stdin_mode = ChildInput::Null;
  ChildOutput stdout_mode = ChildOutput::Pipe;
  ChildOutput stderr_mode = ChildOutput::Null;
  // The whole environment as "NAME=value" entries; nullopt inherits the
  // parent's. Never put a secret here: other processes of the user can read it.
  std::optional<std::vector<std::string>> environment{};
  // The child's working folder; nullopt inherits the parent's.
  std::optional<std::filesystem::path> working_dir{};
  // Descriptors of this process that the child gets as 3, 4, ... in this
  // order (a file it then opens as "/dev/fd/3"); nothing else beyond the
  // standard streams reaches it. They must stay open until spawn returns.
  std::vector<int> passed_descriptors{};
};

// How a child ended: an exit status, or the signal that killed it.
struct ChildExit {
  std::optional<int> code;  // set when the child exited (the status as a signed number)
  int signal = 0;           // set when a signal ended it

  // Only an exit with status 0 is a success; a death by signal never is.
  [[nodiscard]] bool success() const { return code.has_value() && *code == 0; }
};

// A running (or ended, not yet dropped) child process. The child is started
// in a process group of its own, with every signal disposition at its default
// and an empty signal mask; no descriptor of the parent but the chosen
// standard streams and the passed descriptors reaches it (every descriptor of this program is opened
// close-on-exec). Move-only; one thread at a time (the pipe ends may be moved
// to other threads).
//
// No child outlives this program, however it ends (a SIGKILL included): the
// child gets SIGKILL as its parent-death signal (set before exec, by a
// thread that lives as long as the process), and a small guard process in
// the child's group (/bin/sh running builtins only, holding nothing of this
// program but a pipe) kills the whole group, the child's own children
// included, once this program's end of that pipe closes. The pipe closes
// when the program ends, or here when the child has been reaped: whatever
// the child left running in its group then ends with it.
//
// Dropping a child that has not been waited for kills its process group and
// reaps it, so no process and no zombie outlives its owner.
class ChildProcess {
 public:
  // Starts the child (fork and exec on the program's spawn thread, then its
  // group guard). Failure: the system error of the start, a missing or
  // non-executable program included (ENOENT, EACCES); nothing is left
  // running then. Blocks until the child has exec'd.
  [[nodiscard]] static Result<ChildProcess> spawn(const ChildSpec& spec);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  [[nodiscard]] pid_t pid() const { return m_pid; }

  // The parent's ends of the pipes chosen in the ChildSpec (empty handles for the
  // null device, or when already taken). Close-on-exec.
  [[nodiscard]] FileHandle take_stdin() { return std::move(m_stdin); }
  [[nodiscard]] FileHandle take_stdout() { return std::move(m_stdout); }
  [[nodiscard]] FileHandle take_stderr() { return std::move(m_stderr); }

  // Asks, without waiting, whether the child has ended. An ended child stays
  // unreaped (its process and group ids stay reserved, so kill() stays safe)
  // until wait(). Failure: the system error of waitid.
  [[nodiscard]] Result<std::optional<ChildExit>> try_wait();
  // Waits until the child ends and reaps it (EINTR repeated), then ends what
  // is left of its process group. Failure: the system error of waitpid.
  [[nodiscard]] Result<ChildExit> wait();
  // Sends SIGKILL to the child's whole process group (its own children
  // included); a child already reaped is left alone. Failure: the system
  // error of kill, other than an already vanished group.
  [[nodiscard]] Result<void> kill();

 private:
  ChildProcess() = default;
  void reset();
  // Closes the lifeline and reaps the guard (which ends the group).
  void release_group();

  pid_t m_pid = -1;
  std::optional<ChildExit> m_exit;
  pid_t m_guard = -1;     // the group's guard process, or -1
  FileHandle m_lifeline;  // this program's end of the guard's pipe
  FileHandle m_stdin;
  FileHandle m_stdout;
  FileHandle m_stderr;
};

}  // namespace moor::platform

#include "moor-core/platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;  // NOLINT: the process environment, as POSIX names it

namespace moor::platform {
namespace {

// The posix_spawn attribute and file-action objects, destroyed on every way out.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attr{};
  bool actions_ready = false;
  bool attr_ready = false;

  SpawnSetup() = default;
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    if (actions_ready) posix_spawn_file_actions_destroy(&actions);
    if (attr_ready) posix_spawnattr_destroy(&attr);
  }
};

Result<void> check(int rc) {
  if (rc != 0) return Error::from_errno(rc);
  return ok();
}

// Both ends close-on-exec; the child's end reaches the child only through
// the dup2 onto its standard stream, which clears the flag there.
Result<std::pair<FileHandle, FileHandle>> make_pipe() {
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC) != 0) return Error::from_errno(errno);
  return std::pair<FileHandle, FileHandle>{FileHandle(fds[0]), FileHandle(fds[1])};
}

ChildExit exit_of(int status) {
  ChildExit exit;
  if (WIFEXITED(status)) {
    exit.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    exit.signal = WTERMSIG(status);
  }
  return exit;
}

}  // namespace

Result<ChildProcess> ChildProcess::spawn(const ChildSpec& spec) {
  SpawnSetup setup;
  TRY(check(posix_spawn_file_actions_init(&setup.actions)));
  setup.actions_ready = true;
  TRY(check(posix_spawnattr_init(&setup.attr)));
  setup.attr_ready = true;

  ChildProcess child;
  // The child's ends stay open here until the spawn has returned.
  FileHandle child_in;
  FileHandle child_out;
  FileHandle child_err;
  if (spec.stdin_mode == ChildInput::Pipe) {
    auto [read_end, write_end] = TRY(make_pipe());
    child_in = std::move(read_end);
    child.m_stdin = std::move(write_end);
    TRY(check(posix_spawn_file_actions_adddup2(&setup.actions, child_in.fd(), STDIN_FILENO)));
  } else {
    TRY(check(posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0)));
  }
  const auto output = [&](ChildOutput mode, int target, FileHandle& child_end, FileHandle& parent_end) -> Result<void> {
    if (mode == ChildOutput::Pipe) {
      auto [read_end, write_end] = TRY(make_pipe());
      parent_end = std::move(read_end);
      child_end = std::move(write_end);
      return check(posix_spawn_file_actions_adddup2(&setup.actions, child_end.fd(), target));
    }
    return check(posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null", O_WRONLY, 0));
  };
  TRY(output(spec.stdout_mode, STDOUT_FILENO, child_out, child.m_stdout));
  TRY(output(spec.stderr_mode, STDERR_FILENO, child_err, child.m_stderr));
  // The passed descriptors, first copied above every target number so that
  // no copy lands on a descriptor that is still to be moved; the copies are
  // close-on-exec and the dup2 onto the target clears the flag there.
  std::vector<FileHandle> passed;
  const int first_target = STDERR_FILENO + 1;
  const int above_targets = first_target + static_cast<int>(spec.passed_descriptors.size());
  for (std::size_t i = 0; i < spec.passed_descriptors.size(); ++i) {
    passed.emplace_back(::fcntl(spec.passed_descriptors[i], F_DUPFD_CLOEXEC, above_targets));
    if (passed.back().fd() < 0) return Error::from_errno(errno);
    TRY(check(posix_spawn_file_actions_adddup2(&setup.actions, passed.back().fd(),
                                               first_target + static_cast<int>(i))));
  }
  if (spec.working_dir) {
    TRY(check(posix_spawn_file_actions_addchdir_np(&setup.actions, spec.working_dir->c_str())));
  }

  // A process group of its own (so that a kill reaches whatever it starts),
  // default signal dispositions and an empty mask, whatever this process set.
  sigset_t all;
  sigfillset(&all);
  sigset_t none;
  sigemptyset(&none);
  TRY(check(posix_spawnattr_setpgroup(&setup.attr, 0)));
  TRY(check(posix_spawnattr_setsigdefault(&setup.attr, &all)));
  TRY(check(posix_spawnattr_setsigmask(&setup.attr, &none)));
  TRY(check(posix_spawnattr_setflags(&setup.attr,
                                     POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK)));

  const std::string program = spec.program.string();
  std::vector<char*> argv;
  argv.reserve(spec.args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : spec.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  std::vector<char*> envp;
  char** env = environ;
  if (spec.environment) {
    envp.reserve(spec.environment->size() + 1);
    for (const std::string& entry : *spec.environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    env = envp.data();
  }

  pid_t pid = -1;
  const bool search = program.find('/') == std::string::npos;
  const int rc = search ? posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), env)
                        : posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), env);
  if (rc != 0) return Error::from_errno(rc);
  child.m_pid = pid;
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(other.m_pid),
      m_exit(other.m_exit),
      m_stdin(std::move(other.m_stdin)),
      m_stdout(std::move(other.m_stdout)),
      m_stderr(std::move(other.m_stderr)) {
  other.m_pid = -1;
  other.m_exit.reset();
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    reset();
    m_pid = other.m_pid;
    m_exit = other.m_exit;
    m_stdin = std::move(other.m_stdin);
    m_stdout = std::move(other.m_stdout);
    m_stderr = std::move(other.m_stderr);
    other.m_pid = -1;
    other.m_exit.reset();
  }
  return *this;
}

ChildProcess::~ChildProcess() { reset(); }

void ChildProcess::reset() {
  m_stdin = FileHandle();
  m_stdout = FileHandle();
  m_stderr = FileHandle();
  if (m_pid > 0 && !m_exit) {
    (void)kill();
    (void)wait();
  }
  m_pid = -1;
  m_exit.reset();
}

Result<std::optional<ChildExit>> ChildProcess::try_wait() {
  if (m_exit) return m_exit;
  // WNOWAIT leaves the child a zombie: its process id, and with it the
  // group id, stay reserved until wait() reaps it, so kill() can never hit a
  // stranger that reused the number.
  siginfo_t info{};
  for (;;) {
    info.si_pid = 0;
    if (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) break;
    if (errno != EINTR) return Error::from_errno(errno);
  }
  if (info.si_pid == 0) return std::optional<ChildExit>();
  ChildExit exit;
  if (info.si_code == CLD_EXITED) {
    exit.code = info.si_status;
  } else {
    exit.signal = info.si_status;
  }
  return std::optional<ChildExit>(exit);
}

Result<ChildExit> ChildProcess::wait() {
  if (m_exit) return *m_exit;
  int status = 0;
  while (::waitpid(m_pid, &status, 0) != m_pid) {
    if (errno != EINTR) return Error::from_errno(errno);
  }
  m_exit = exit_of(status);
  return *m_exit;
}

std::vector<std::string> inherited_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

Result<void> ChildProcess::kill() {
  if (m_pid <= 0 || m_exit) return ok();
  if (::kill(-m_pid, SIGKILL) != 0 && errno != ESRCH) return Error::from_errno(errno);
  return ok();
}

}  // namespace moor::platform

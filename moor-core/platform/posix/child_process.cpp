#include "moor-core/platform/child_process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "moor-core/base/thread_name.h"

extern char** environ;  // NOLINT: the process environment, as POSIX names it

namespace moor::platform {
namespace {

// Every child is forked by this one thread. A child's parent-death signal
// belongs to the thread that forked it, not to the process: a browser forked
// by a job thread would be killed as soon as that thread ended. This thread
// is never stopped, so the signal fires exactly when the program ends,
// however it ends. It blocks every signal (they go to the other threads), so
// a forked child starts with all of them blocked until it has reset them.
class SpawnThread {
 public:
  // The thread, started on first use; nullptr when it could not be started.
  static SpawnThread* instance() {
    // Never destroyed: the thread must outlive every other static object.
    static SpawnThread* const thread = start();
    return thread;
  }

  // Runs job on the spawn thread and waits until it has run.
  void run(const std::function<void()>& job) {
    Request request{&job};
    std::unique_lock lock(m_mutex);
    m_queue.push_back(&request);
    m_wake.notify_all();
    m_wake.wait(lock, [&] { return request.done; });
  }

 private:
  struct Request {
    const std::function<void()>* job;
    bool done = false;  // guarded by m_mutex
  };

  static SpawnThread* start() {
    auto* thread = new SpawnThread();
    try {
      std::thread([thread] { thread->loop(); }).detach();
    } catch (const std::system_error&) {
      delete thread;
      return nullptr;
    }
    return thread;
  }

  [[noreturn]] void loop() {
    set_thread_name("quillmoor-spawn");
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [&] { return !m_queue.empty(); });
      Request* request = m_queue.front();
      m_queue.pop_front();
      lock.unlock();
      (*request->job)();
      lock.lock();
      request->done = true;
      m_wake.notify_all();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Request*> m_queue;  // guarded by m_mutex
};

// The posix_spawn attribute and file-action objects of the group guard,
// destroyed on every way out.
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

void reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Everything the forked child does before exec, made ready beforehand: after
// fork in a program with threads the child may only make system calls.
struct ForkPlan {
  pid_t parent = -1;
  // (descriptor, target number): every descriptor lies above every target,
  // so no dup2 overwrites one that is still to be moved.
  std::vector<std::pair<int, int>> moves;
  const char* working_dir = nullptr;
  std::vector<char*> argv;
  char* const* envp = nullptr;  // nullptr: the environment as it was at fork
  // The paths tried in order: the program itself, or each PATH folder's.
  std::vector<std::string> candidates;
  std::vector<const char*> candidate_paths;
  int status_fd = -1;  // the child writes its errno here when it cannot exec
};

[[noreturn]] void child_failed(const ForkPlan& plan, int error) noexcept {
  while (::write(plan.status_fd, &error, sizeof error) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// The forked child: its own process group, killed with the program, the
// chosen descriptors, default signal handling, then the program.
[[noreturn]] void run_forked_child(const ForkPlan& plan) noexcept {
  ::setpgid(0, 0);
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) child_failed(plan, errno);
  // The program may have ended between the fork and the line above.
  if (::getppid() != plan.parent) ::_exit(127);
  for (const auto& [from, to] : plan.moves) {
    if (::dup2(from, to) < 0) child_failed(plan, errno);
  }
  if (plan.working_dir != nullptr && ::chdir(plan.working_dir) != 0) child_failed(plan, errno);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &default_action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  char* const* envp = plan.envp != nullptr ? plan.envp : environ;
  // As a PATH search does: a folder without the program (or a path that is
  // not a folder) moves on, a refused one is remembered, any other failure
  // ends the search.
  int error = ENOENT;
  bool denied = false;
  for (const char* path : plan.candidate_paths) {
    ::execve(path, plan.argv.data(), envp);
    error = errno;
    if (error == EACCES) {
      denied = true;
    } else if (error != ENOENT && error != ENOTDIR) {
      break;
    }
  }
  child_failed(plan, denied && (error == ENOENT || error == ENOTDIR) ? EACCES : error);
}

// The places a program name is tried: a name holding "/" as it is, a bare
// name in each folder of this process's PATH (the system's default path
// when it is unset).
std::vector<std::string> program_candidates(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  const char* path = std::getenv("PATH");  // NOLINT(concurrency-mt-unsafe)
  std::string_view rest = path != nullptr ? path : "/bin:/usr/bin";
  std::vector<std::string> candidates;
  for (;;) {
    const std::size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    if (!folder.empty()) candidates.push_back(std::string(folder) + "/" + program);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return candidates;
}

// A descriptor copy above `floor`, close-on-exec.
Result<FileHandle> copy_above(int fd, int floor) {
  FileHandle copy(::fcntl(fd, F_DUPFD_CLOEXEC, floor));
  if (!copy.is_open()) return Error::from_errno(errno);
  return copy;
}

// Forks the child on the spawn thread and waits until it has exec'd (or
// reports why it could not). The caller keeps the plan's descriptors open.
Result<pid_t> fork_child(ForkPlan& plan) {
  SpawnThread* thread = SpawnThread::instance();
  if (thread == nullptr) return Error::from_errno(EAGAIN);
  auto [status_read, status_write] = TRY(make_pipe());
  plan.status_fd = status_write.fd();
  plan.parent = ::getpid();
  pid_t pid = -1;
  int fork_error = 0;
  thread->run([&] {
    pid = ::fork();
    if (pid == 0) run_forked_child(plan);
    if (pid < 0) fork_error = errno;
  });
  if (pid < 0) return Error::from_errno(fork_error);
  // Also set from here, so the group exists whichever side runs first (the
  // call fails harmlessly once the child has exec'd).
  ::setpgid(pid, pid);
  status_write = FileHandle();
  int child_error = 0;
  ssize_t n = 0;
  while ((n = ::read(status_read.fd(), &child_error, sizeof child_error)) < 0 && errno == EINTR) {
  }
  if (n == 0) return pid;  // the pipe closed at exec
  reap(pid);
  return Error::from_errno(n == static_cast<ssize_t>(sizeof child_error) ? child_error : EIO);
}

// The guard of a child's process group: a small shell in that group that
// waits for the end of `lifeline`, whose other end only this program holds,
// and then kills the whole group, itself included. The end comes when the
// owner lets the child go, or when the program ends in any way (a SIGKILL
// included), so the child's own children (a browser's renderers) never
// outlive it, whatever became of their parent-death signal (a change of
// user clears it). The guard holds nothing of this program but the pipe.
constexpr const char* kGuardScript = "read -r _; kill -s KILL -- \"-$1\"";

Result<pid_t> start_group_guard(pid_t group, const FileHandle& lifeline) {
  SpawnSetup setup;
  TRY(check(posix_spawn_file_actions_init(&setup.actions)));
  setup.actions_ready = true;
  TRY(check(posix_spawnattr_init(&setup.attr)));
  setup.attr_ready = true;
  TRY(check(posix_spawn_file_actions_adddup2(&setup.actions, lifeline.fd(), STDIN_FILENO)));
  TRY(check(posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0)));
  TRY(check(posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0)));
  sigset_t all;
  sigfillset(&all);
  sigset_t none;
  sigemptyset(&none);
  TRY(check(posix_spawnattr_setpgroup(&setup.attr, group)));
  TRY(check(posix_spawnattr_setsigdefault(&setup.attr, &all)));
  TRY(check(posix_spawnattr_setsigmask(&setup.attr, &none)));
  TRY(check(
      posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK)));
  std::string shell = "/bin/sh";
  std::string dash_c = "-c";
  std::string script = kGuardScript;
  std::string name = "quillmoor-guard";
  std::string group_text = std::to_string(group);
  char* argv[] = {shell.data(), dash_c.data(), script.data(), name.data(), group_text.data(), nullptr};
  char* envp[] = {nullptr};
  pid_t pid = -1;
  TRY(check(posix_spawn(&pid, shell.c_str(), &setup.actions, &setup.attr, argv, envp)));
  return pid;
}

}  // namespace

Result<ChildProcess> ChildProcess::spawn(const ChildSpec& spec) {
  ChildProcess child;
  ForkPlan plan;
  // Every descriptor the child gets is first copied above the highest
  // target number; the copies are close-on-exec and the dup2 onto the target
  // clears the flag there.
  const int first_passed = STDERR_FILENO + 1;
  const int above_targets = first_passed + static_cast<int>(spec.passed_descriptors.size());
  std::vector<FileHandle> sources;  // kept open until the child has exec'd
  const auto give = [&](int fd, int target) -> Result<void> {
    sources.push_back(TRY(copy_above(fd, above_targets)));
    plan.moves.emplace_back(sources.back().fd(), target);
    return ok();
  };
  FileHandle null_device(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!null_device.is_open()) return Error::from_errno(errno);

  if (spec.stdin_mode == ChildInput::Pipe) {
    auto [read_end, write_end] = TRY(make_pipe());
    child.m_stdin = std::move(write_end);
    TRY(give(read_end.fd(), STDIN_FILENO));
  } else {
    TRY(give(null_device.fd(), STDIN_FILENO));
  }
  const auto output = [&](ChildOutput mode, int target, FileHandle& parent_end) -> Result<void> {
    if (mode == ChildOutput::Pipe) {
      auto [read_end, write_end] = TRY(make_pipe());
      parent_end = std::move(read_end);
      return give(write_end.fd(), target);
    }
    return give(null_device.fd(), target);
  };
  TRY(output(spec.stdout_mode, STDOUT_FILENO, child.m_stdout));
  TRY(output(spec.stderr_mode, STDERR_FILENO, child.m_stderr));
  for (std::size_t i = 0; i < spec.passed_descriptors.size(); ++i) {
    TRY(give(spec.passed_descriptors[i], first_passed + static_cast<int>(i)));
  }
  const std::string working_dir = spec.working_dir ? spec.working_dir->string() : std::string();
  if (spec.working_dir) plan.working_dir = working_dir.c_str();

  const std::string program = spec.program.string();
  plan.argv.reserve(spec.args.size() + 2);
  plan.argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : spec.args) plan.argv.push_back(const_cast<char*>(arg.c_str()));
  plan.argv.push_back(nullptr);
  std::vector<char*> envp;
  if (spec.environment) {
    envp.reserve(spec.environment->size() + 1);
    for (const std::string& entry : *spec.environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    plan.envp = envp.data();
  }
  plan.candidates = program_candidates(program);
  for (const std::string& candidate : plan.candidates) plan.candidate_paths.push_back(candidate.c_str());

  // The lifeline exists before the child, so that no moment of its life
  // lacks one; the guard joins the child's group once that exists.
  auto [lifeline_read, lifeline_write] = TRY(make_pipe());
  child.m_pid = TRY(fork_child(plan));
  Result<pid_t> guard = start_group_guard(child.m_pid, lifeline_read);
  if (!guard) {
    (void)child.kill();
    (void)child.wait();
    child.m_pid = -1;
    return std::move(guard).error();
  }
  child.m_guard = *guard;
  child.m_lifeline = std::move(lifeline_write);
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(other.m_pid),
      m_exit(other.m_exit),
      m_guard(other.m_guard),
      m_lifeline(std::move(other.m_lifeline)),
      m_stdin(std::move(other.m_stdin)),
      m_stdout(std::move(other.m_stdout)),
      m_stderr(std::move(other.m_stderr)) {
  other.m_pid = -1;
  other.m_exit.reset();
  other.m_guard = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    reset();
    m_pid = other.m_pid;
    m_exit = other.m_exit;
    m_guard = other.m_guard;
    m_lifeline = std::move(other.m_lifeline);
    m_stdin = std::move(other.m_stdin);
    m_stdout = std::move(other.m_stdout);
    m_stderr = std::move(other.m_stderr);
    other.m_pid = -1;
    other.m_exit.reset();
    other.m_guard = -1;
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
  release_group();
  m_pid = -1;
  m_exit.reset();
}

void ChildProcess::release_group() {
  // The guard sees its lifeline end, kills what is left of the group and
  // itself; it is then reaped here.
  m_lifeline = FileHandle();
  if (m_guard > 0) reap(m_guard);
  m_guard = -1;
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
  release_group();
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

#include "moor-core/testing/mount_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

namespace moor::testing {
namespace {

constexpr char kUnavailable = 'U';
constexpr char kRan = 'R';

std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// The child's side: a private mount namespace, then `body`. Writes one tag
// byte and the text to `out`.
[[noreturn]] void run_child(int out, const std::function<std::string()>& body) {
  std::string text;
  char tag = kUnavailable;
  if (::unshare(CLONE_NEWNS) != 0) {
    text = system_error("unshare(CLONE_NEWNS)");
  } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    text = system_error("making the mounts private");
  } else {
    tag = kRan;
    try {
      text = body();
    } catch (const std::exception& e) {
      text = std::string("exception: ") + e.what();
    }
  }
  std::string message = tag + text;
  const char* at = message.data();
  std::size_t left = message.size();
  while (left > 0) {
    const ssize_t n = ::write(out, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  ::_exit(0);
}

}  // namespace

NamespaceRun run_in_mount_namespace(const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {"", system_error("pipe")};
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return {"", system_error("fork")};
  }
  if (child == 0) {
    ::close(pipe_fds[0]);
    run_child(pipe_fds[1], body);
  }
  ::close(pipe_fds[1]);
  std::string message;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    message.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  NamespaceRun run;
  if (!message.empty() && message.front() == kUnavailable) {
    run.unavailable = message.substr(1);
  } else if (!message.empty()) {
    run.output = message.substr(1);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    run.output += " (the child ended with status " + std::to_string(status) + ")";
  }
  return run;
}

std::string mount_tmpfs(const std::filesystem::path& folder) {
  if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0700") != 0) {
    return system_error("mount " + folder.string());
  }
  return {};
}

std::string bind_mount(const std::filesystem::path& from, const std::filesystem::path& folder) {
  if (::mount(from.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    return system_error("mount " + folder.string());
  }
  return {};
}

}  // namespace moor::testing

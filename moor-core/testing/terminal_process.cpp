/*
 * Runs a program on a pseudo-terminal of its own and plays the user's side of a dialogue. One loop
 * either answers the next expected prompt or polls for more output, until the terminal closes, a
 * write fails or the deadline passes. The child is then reaped, after being killed if time ran
 * out.
 */
#include "moor-core/testing/terminal_process.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <gtest/gtest.h>

namespace moor::testing {

TerminalOutput run_in_terminal(const std::vector<std::string>& argv,
                               const std::vector<std::pair<std::string, std::string>>& dialogue, int timeout_ms) {
  TerminalOutput result;
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);

  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) {
    ADD_FAILURE() << "forkpty: " << std::strerror(errno);
    return result;
  }
  if (pid == 0) {
    execv(argp[0], argp.data());
    // _exit skips the exit handlers copied from the test program; a failed exec shows up as exit
    // status 127.
    _exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::size_t next = 0;
  std::size_t searched_from = 0;
  bool timed_out = false;
  while (true) {
    if (next < dialogue.size()) {
      std::size_t at = result.screen.find(dialogue[next].first, searched_from);
      if (at != std::string::npos) {
        std::string answer = dialogue[next].second + "\n";
        if (write(master, answer.data(), answer.size()) < 0) break;
        // The next search starts after this prompt, so one occurrence is not answered twice:
        // "Name: " found at 0 moves it to 6.
        searched_from = at + dialogue[next].first.size();
        ++next;
        // The following prompt may already be on the screen, so look again before polling.
        continue;
      }
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd p{master, POLLIN, 0};
    int rc = poll(&p, 1, static_cast<int>(left.count()));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) continue;
    char buf[4096];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the program has closed the terminal
    result.screen.append(buf, static_cast<std::size_t>(n));
  }
  if (timed_out) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  close(master);
  // After a timeout the status is that of our own SIGKILL, so exit_status keeps its default.
  if (!timed_out && WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  return result;
}

}  // namespace moor::testing

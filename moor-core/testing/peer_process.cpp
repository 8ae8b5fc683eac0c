#include "moor-core/testing/peer_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "moor-core/testing/free_port.h"
#include "moor-core/testing/run_process.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::testing {

bool run_ok(const std::vector<std::string>& argv) {
  ProcessOutput out = run_process(argv);
  if (out.exit_status != 0) ADD_FAILURE() << argv[0] << " " << argv[1] << ": " << out.err;
  return out.exit_status == 0;
}

pid_t spawn_peer(std::vector<std::string> args, const std::filesystem::path& log, std::uint16_t port) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << args[0];
    return -1;
  }
  if (!wait_for_port(port, 10000)) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    ADD_FAILURE() << args[0] << " did not listen on " << port << ": " << read_file(log);
    return -1;
  }
  return pid;
}

void stop_peer(pid_t pid, int signal) {
  if (pid <= 0) return;
  kill(pid, signal);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t ended = waitpid(pid, nullptr, WNOHANG);
    if (ended == pid || ended < 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

PeerStart wait_for_log_line(pid_t pid, const std::filesystem::path& log, std::uintmax_t from, std::string_view line) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return PeerStart::Ended;
    if (read_file(log).find(line, from) != std::string::npos) return PeerStart::Ready;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return PeerStart::Stuck;
}

std::uintmax_t log_end(const std::filesystem::path& log) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(log, ec);
  return ec ? 0 : size;
}

}  // namespace moor::testing

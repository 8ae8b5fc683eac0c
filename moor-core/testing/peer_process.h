#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace moor::testing {

// Starts argv with stdout and stderr into `log` and waits (10 s) until
// something listens on 127.0.0.1:port. The process id, or -1 with a test
// failure added.
pid_t spawn_peer(std::vector<std::string> args, const std::filesystem::path& log, std::uint16_t port);
// Sends `signal` to a peer and reaps it; one that has not ended half a
// minute later is killed, so that a server stuck in its start-up or shut-down
// never holds up the suite. Nothing for -1.
void stop_peer(pid_t pid, int signal = SIGTERM);

enum class PeerStart { Ready, Ended, Stuck };
// Waits, up to a minute, until the peer's own log holds `line` past its
// first `from` bytes: a server that only listens on a port may not be the
// one started, or may not have finished starting. An ended peer has been
// reaped; a stuck one is still running.
PeerStart wait_for_log_line(pid_t pid, const std::filesystem::path& log, std::uintmax_t from, std::string_view line);
// The size of `log`, 0 while it does not exist: where a new start's lines begin.
std::uintmax_t log_end(const std::filesystem::path& log);
// Runs a helper tool; false with a test failure when it fails.
bool run_ok(const std::vector<std::string>& argv);

}  // namespace moor::testing

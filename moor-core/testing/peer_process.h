#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace moor::testing {

// Starts argv with stdout and stderr into `log` and waits (10 s) until
// something listens on 127.0.0.1:port. The process id, or -1 with a test
// failure added.
pid_t spawn_peer(std::vector<std::string> args, const std::filesystem::path& log, std::uint16_t port);
// Stops a peer by its process id (SIGTERM) and reaps it; nothing for -1.
void stop_peer(pid_t pid);
// Runs a helper tool; false with a test failure when it fails.
bool run_ok(const std::vector<std::string>& argv);

}  // namespace moor::testing

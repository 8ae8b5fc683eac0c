#pragma once

#include <string>
#include <utility>
#include <vector>

namespace moor::testing {

struct TerminalOutput {
  int exit_status = -1;  // -1 when the process died from a signal or timed out
  std::string screen;    // everything the program wrote to its terminal
};

// Runs a program (argv[0] is its path, no shell) on a new pseudo-terminal as
// its controlling terminal, for tools that read secrets only from a terminal.
// Each pair is (prompt, answer): when the terminal output so far contains the
// prompt (after the previous one), the answer and a line feed are typed.
// Gives up after `timeout_ms` and kills the process.
TerminalOutput run_in_terminal(const std::vector<std::string>& argv,
                               const std::vector<std::pair<std::string, std::string>>& dialogue,
                               int timeout_ms = 30000);

}  // namespace moor::testing

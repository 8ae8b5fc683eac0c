#pragma once

#include <map>
#include <string>
#include <vector>

namespace moor::testing {

struct ProcessOutput {
  int exit_status = -1;  // -1 when the process died from a signal
  std::string out;
  std::string err;
};

// Runs a program (argv[0] is its path, no shell), feeding `input` to its
// standard input, with `env_overrides` added to (or, with an empty value,
// replacing) the test's own environment. Waits for it and collects both
// output streams.
ProcessOutput run_process(const std::vector<std::string>& argv, const std::string& input = {},
                          const std::map<std::string, std::string>& env_overrides = {});

}  // namespace moor::testing

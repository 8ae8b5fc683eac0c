#pragma once

namespace moor {

// Process-wide settings every entry point applies first: SIGPIPE is ignored,
// so a write to a closed socket or pipe is an EPIPE error, not a silent death.
void setup_process();

}  // namespace moor

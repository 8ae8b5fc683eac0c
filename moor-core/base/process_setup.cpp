/*
 * Installs the process-wide SIGPIPE disposition with one sigaction call and an empty mask.
 */
#include "moor-core/base/process_setup.h"

#include <csignal>

namespace moor {

void setup_process() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace moor

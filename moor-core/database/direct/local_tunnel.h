#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "moor-core/base/result.h"
#include "moor-core/database/direct/dump_utility.h"
#include "moor-core/records/database_config.h"

namespace moor::database {

// An open tunnel of an "ssh-tunnel" run as the local runs use it: the
// loopback port the utility connects to, and the merge of the tunnel's own
// outcome with the run's once the utility has ended. Dropping it stops the
// tunnel and discards its error. Owned by the run's thread.
class LocalTunnel {
 public:
  virtual ~LocalTunnel() = default;
  [[nodiscard]] virtual std::uint16_t port() const = 0;
  // Stops the tunnel and returns the merged outcome: Cancelled when the
  // thread's token is cancelled, else a tunnel failure in place of a run's
  // success, else the run's own outcome (combined with a tunnel failure).
  [[nodiscard]] virtual Result<void> finish(Result<void> run_outcome) = 0;
};

// Opens the tunnel to `config`'s host and port through the tunnel's SSH
// server. The tunnel route supplies the SSH one; tests a loopback relay.
using TunnelOpener =
    std::function<Result<std::unique_ptr<LocalTunnel>>(const DatabaseConfig& config, const TunnelSettings& tunnel)>;

}  // namespace moor::database

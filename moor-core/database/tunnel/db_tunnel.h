#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "moor-core/base/result.h"
#include "moor-core/database/direct/local_tunnel.h"
#include "moor-core/records/database_config.h"

namespace moor::database {

// The name of the worker thread (cut to 15 bytes by the system).
inline constexpr std::string_view kDbTunnelThreadName = "quillmoor-db-tunnel";

// What the worker thread runs: its whole life, given the stop flag it must
// read at the top of every pass. Its result is the tunnel's own outcome.
using TunnelWorkerBody = std::function<Result<void>(const std::atomic<bool>& stop)>;

// An open database tunnel: the loopback port that the utility connects to and
// the worker thread that owns the SSH session, its direct channel and the
// listener. Owned by the run that opened it, used on that run's thread only.
// Dropping it stops the worker and discards its error, so a tunnel never
// outlives its run.
class DbTunnel final : public LocalTunnel {
 public:
  // Starts `body` on the thread "quillmoor-db-tunnel" with the calling
  // thread's interface language. Failure: "The SSH tunnel worker failed" over
  // the system error when the thread cannot be started (`body` is then
  // dropped on the calling thread).
  [[nodiscard]] static Result<std::unique_ptr<DbTunnel>> start(TunnelWorkerBody body, std::uint16_t port);

  ~DbTunnel() override;
  DbTunnel(const DbTunnel&) = delete;
  DbTunnel& operator=(const DbTunnel&) = delete;

  [[nodiscard]] std::uint16_t port() const override { return m_port; }
  // finish_db_tunnel on this tunnel.
  [[nodiscard]] Result<void> finish(Result<void> run_outcome) override;

  // Sets the stop flag and joins the worker: nothing for a tunnel already
  // stopped; "The SSH tunnel worker failed" when the worker ended by an
  // exception; else the worker's own result.
  [[nodiscard]] Result<void> stop();

 private:
  struct Shared {
    std::atomic<bool> stop{false};
    std::optional<Result<void>> outcome;  // written by the worker before it ends; read after join
  };
  DbTunnel(std::shared_ptr<Shared> shared, std::uint16_t port) : m_shared(std::move(shared)), m_port(port) {}

  std::shared_ptr<Shared> m_shared;
  std::thread m_worker;  // joinable until stopped
  std::uint16_t m_port;
};

// Opens the tunnel of an "ssh-tunnel" database: signs in with `ssh` and
// `ssh_secret` (open_ssh_session; its errors unchanged), sets the session's
// time-out to 10 s, opens a direct-tcpip channel to the database's host and
// port as the SSH server reaches them, listens on 127.0.0.1 at a port the
// system picks, and starts the worker (accept_tunnel_client). Failures:
// "Could not open the SSH tunnel to PostgreSQL. Check the database address
// and TCP forwarding permissions on the SSH server" over the SSH or system
// error; "The SSH tunnel worker failed"; Cancelled. Nothing stays open after
// a failure. The secret is only read. Job thread; cancellable through its
// token, with which the session's socket stays registered.
[[nodiscard]] Result<std::unique_ptr<DbTunnel>> open_db_tunnel(const DatabaseConfig& config, const SshConfig& ssh,
                                                               std::string_view ssh_secret);

// The TunnelOpener of the local runs: open_db_tunnel with the run's settings.
[[nodiscard]] TunnelOpener ssh_tunnel_opener();

// Stops the tunnel and merges its outcome with the run's: a worker error
// becomes "The SSH tunnel stopped transferring data" over it; Cancelled when
// the calling thread's token is cancelled (both outcomes dropped); the tunnel
// error in place of a run's success; a failed run's error alone, or, with a
// tunnel error too, a new error whose text is the run's chain joined by ": "
// and whose cause is the tunnel error. Job thread.
[[nodiscard]] Result<void> finish_db_tunnel(DbTunnel& tunnel, Result<void> run_outcome);

// "The SSH tunnel worker failed", for a worker that ended abnormally.
[[nodiscard]] Error ssh_tunnel_worker_error();

}  // namespace moor::database

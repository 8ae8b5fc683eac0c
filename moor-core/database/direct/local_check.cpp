/*
 * Tests a database connection by running the engine's dump utility without table data. Both entry
 * points locate the utility and hand it to run_local_check, which opens a tunnel if one is wanted,
 * writes the credentials for the resulting port, runs the command and closes the tunnel last.
 */
#include "moor-core/database/direct/local_check.h"

#include <memory>

#include "moor-core/database/direct/dump_command.h"
#include "moor-core/database/direct/utility_capture.h"
#include "moor-core/texts/database_texts.h"

namespace moor::database {

namespace {

using namespace std::chrono_literals;

// 33554432 is 32 * 1048576 bytes.
constexpr CaptureLimits kCheckLimits{30s, 33554432};

}  // namespace

Result<void> run_local_check(const DumpUtility& utility, const TunnelOpener& open_tunnel) {
  std::unique_ptr<LocalTunnel> tunnel;
  // The tunnel's port replaces the configured one in this copy only; the caller's settings stay as
  // they are.
  DatabaseConfig copy = *utility.config;
  if (utility.tunnel) {
    if (!open_tunnel) return Error(texts::kUnknownDatabaseConnectionMethod);
    // Opened before the port is replaced, so the opener still sees the real database port.
    tunnel = TRY(open_tunnel(copy, *utility.tunnel));
    copy.port = tunnel->port();
  }
  const CredentialsFile credentials = TRY(write_credentials_file(copy, utility.password));
  // A failed run is kept here, not returned at once, so that the tunnel is still finished and can
  // take part in the final error.
  Result<void> outcome = ok();
  {
    const platform::ChildSpec command = build_dump_command(copy, utility.utility, credentials, true);
    Result<CaptureResult> captured = capture_utility_output(command, kCheckLimits, utility.password,
                                                            [](std::span<const std::byte>) { return ok(); });
    if (!captured) outcome = std::move(captured).error();
  }
  // The tunnel gets the run's outcome and gives back the one to report, so closing it can also
  // fail the check.
  if (tunnel) return tunnel->finish(std::move(outcome));
  return outcome;
}

Result<void> check_database_direct(const DatabaseConfig& config, std::string_view password) {
  const DumpUtility utility = TRY(locate_dump_utility(config, password, std::nullopt));
  return run_local_check(utility);
}

Result<void> check_database_through_tunnel(const DatabaseConfig& config, const SshConfig& ssh,
                                           std::string_view ssh_secret, std::string_view password,
                                           const TunnelOpener& open_tunnel) {
  const DumpUtility utility = TRY(locate_dump_utility(config, password, TunnelSettings{&ssh, ssh_secret}));
  return run_local_check(utility, open_tunnel);
}

}  // namespace moor::database

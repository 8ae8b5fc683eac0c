/*
 * Runs a local PostgreSQL dump whose database connection goes through an SSH tunnel: the utility
 * is located once, then the dump itself is repeated under the retry policy.
 */
#include "moor-core/database/tunnel/tunnel_dump.h"

#include "moor-core/database/direct/local_dump.h"
#include "moor-core/database/tunnel/db_tunnel.h"
#include "moor-core/texts/database_texts.h"

namespace moor::database {

Result<DumpOutput> dump_through_tunnel_with_retry(std::string_view label, const DumpUtility& utility,
                                                  const ProgressHandler& progress,
                                                  const std::filesystem::path& work_dir, const RetryPolicy& retry) {
  // One opener serves all attempts; capturing by reference works because the attempts run inside
  // this call, before the locals go.
  const TunnelOpener opener = ssh_tunnel_opener();
  return retry.run(label, [&] { return run_local_dump(utility, progress, work_dir, opener); });
}

Result<DumpOutput> dump_database_through_tunnel(const DatabaseConfig& config, const SshConfig& ssh,
                                                std::string_view ssh_secret, std::string_view password,
                                                const ProgressHandler& progress,
                                                const std::filesystem::path& work_dir, const RetryPolicy& retry) {
  // Locating happens outside the retry, so a failure here returns at once. TunnelSettings points
  // at the caller's ssh rather than owning it.
  const DumpUtility utility = TRY(locate_dump_utility(config, password, TunnelSettings{&ssh, ssh_secret}));
  return dump_through_tunnel_with_retry(texts::kPostgreSQLDumpThroughSshTunnel.str(), utility, progress, work_dir,
                                        retry);
}

}  // namespace moor::database

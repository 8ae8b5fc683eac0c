#pragma once

#include <filesystem>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/database/direct/dump_utility.h"
#include "moor-core/database/direct/utility_capture.h"
#include "moor-core/database/dump_output.h"
#include "moor-core/retry/retry_policy.h"

namespace moor::database {

// A PostgreSQL dump with the local pg_dump through an SSH tunnel:
// locate_dump_utility with the tunnel settings (its errors unchanged), then
// dump_through_tunnel_with_retry labelled "PostgreSQL dump through an SSH
// tunnel" in the thread's language. The SSH secret and the password are only
// read. Job thread; cancellable through its token.
[[nodiscard]] Result<DumpOutput> dump_database_through_tunnel(const DatabaseConfig& config, const SshConfig& ssh,
                                                              std::string_view ssh_secret, std::string_view password,
                                                              const ProgressHandler& progress,
                                                              const std::filesystem::path& work_dir,
                                                              const RetryPolicy& retry = {});

// run_local_dump with the SSH tunnel under the shared retry rule (three
// attempts, each complete in itself: version probe, folder, sign-in, tunnel,
// credentials file). A Stop seen after an attempt wins over its outcome.
// Returns the first success, a failure the rule does not retry, the third
// failure, or Cancelled.
[[nodiscard]] Result<DumpOutput> dump_through_tunnel_with_retry(std::string_view label, const DumpUtility& utility,
                                                                const ProgressHandler& progress,
                                                                const std::filesystem::path& work_dir,
                                                                const RetryPolicy& retry = {});

}  // namespace moor::database

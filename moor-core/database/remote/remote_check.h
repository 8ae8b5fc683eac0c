#pragma once

#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/records/database_config.h"

namespace moor::database {

// The connection check of a database reached over SSH: the settings check,
// the credentials text, a sign-in with `ssh` and `ssh_secret`, the version
// probe (its answer dropped), then the real dump command reduced to the
// schema (build_remote_check_command) with the credentials on its standard
// input, its output counted and dropped within 30 s and 32 MiB whatever the
// settings say, and the completion checks. Nothing is written on this
// machine; the session is closed and the credentials text wiped on every
// outcome. Errors: those of the remote dump (SshCommandExit included).
// Calling thread (an operation thread with its cancel token).
[[nodiscard]] Result<void> check_database_over_ssh(const DatabaseConfig& config, const SshConfig& ssh,
                                                   std::string_view ssh_secret, std::string_view password);

}  // namespace moor::database

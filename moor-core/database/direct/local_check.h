#pragma once

#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/database/direct/dump_utility.h"
#include "moor-core/database/direct/local_tunnel.h"

namespace moor::database {

// The connection test of a "direct" database: the engine's utility run as a
// backup would run it but as a check run ("--no-data" / "--schema-only"),
// within 30 s and 32 MiB whatever the settings say; the output is counted
// and dropped. Nothing is left behind. Errors of locate_dump_utility come
// back unchanged; the others as capture_utility_output gives them. Calling
// thread (an operation thread with its cancel token).
[[nodiscard]] Result<void> check_database_direct(const DatabaseConfig& config, std::string_view password);

// The same through a tunnel opened with `open_tunnel` (the tunnel route
// supplies the SSH one).
[[nodiscard]] Result<void> check_database_through_tunnel(const DatabaseConfig& config, const SshConfig& ssh,
                                                         std::string_view ssh_secret, std::string_view password,
                                                         const TunnelOpener& open_tunnel);

// One check run of a located utility (no version probe, no folder).
[[nodiscard]] Result<void> run_local_check(const DumpUtility& utility, const TunnelOpener& open_tunnel = {});

}  // namespace moor::database

#pragma once

#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/records/database_config.h"
#include "moor-core/ssh/ssh_sign_in.h"

namespace moor::database {

// Signs in to the SSH server of a database (tunnel or remote dump) with its
// host, port, user, confirmed host key and method; `secret` (password or key
// passphrase; empty for none) is held in a wiped copy for the sign-in only.
// Errors of ssh::open_ssh_session unchanged. Blocking; calling thread;
// cancellable through its token, with which the socket stays registered.
[[nodiscard]] Result<ssh::SshSession> open_database_ssh(const SshConfig& ssh, std::string_view secret);

}  // namespace moor::database

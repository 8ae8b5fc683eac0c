/*
 * Hands the SSH settings to the session opener, with an empty secret as a null pointer and a given
 * one as a buffer that lives until the call returns.
 */
#include "moor-core/database/database_ssh.h"

#include <optional>

#include "moor-core/base/secret_buffer.h"

namespace moor::database {

Result<ssh::SshSession> open_database_ssh(const SshConfig& ssh, std::string_view secret) {
  const ssh::SshSignIn sign_in{ssh.host, ssh.port, ssh.username, ssh.host_key, ssh.auth};
  std::optional<SecretBuffer> copy;
  if (!secret.empty()) copy.emplace(secret);
  return ssh::open_ssh_session(sign_in, copy ? &*copy : nullptr);
}

}  // namespace moor::database

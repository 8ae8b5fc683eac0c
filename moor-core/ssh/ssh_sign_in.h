#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/records/ssh_auth.h"
#include "moor-core/ssh/ssh_session.h"

namespace moor::ssh {

// Where and how to sign in: the server, the account, the fingerprint the user
// confirmed ("SHA256:..."), and the method. Holds no secret.
struct SshSignIn {
  std::string host;
  std::uint16_t port = 22;
  std::string username;
  std::string host_key;
  SshAuth auth;

  friend bool operator==(const SshSignIn&, const SshSignIn&) = default;
};

// The largest private key file that is read.
inline constexpr std::size_t kMaxPrivateKeyBytes = 1024 * 1024;

// "key": `private_key` must be an absolute path of an existing file that is
// not a folder, else "Choose an SSH private key file or enter its absolute
// path"; "password" and "agent" pass; anything else is "Unknown SSH
// authentication method". Reads the file system only. Any thread.
Result<void> validate_ssh_auth(const SshAuth& auth);

// The settings check of an SSH server a project names (its source's or its
// database's): a host, a port other than 0, a username, and a fingerprint
// that is empty or starts with "SHA256:", else "Check the SSH server
// address, port, username and any fingerprint". Any thread.
Result<void> check_ssh_endpoint(std::string_view host, std::uint16_t port, std::string_view username,
                                std::string_view host_key);

// Signs in, checking the pinned host key before any credential leaves:
// "Invalid SSH port or username" (port 0; a username empty, over 200 bytes or
// holding NUL, CR or LF) and "Confirm the SSH server fingerprint" (empty
// fingerprint) and validate_ssh_auth before any connection; connect_ssh; "SSH
// host key changed. Connection blocked." (English in both languages) when the
// server's fingerprint differs in any byte; then by method:
//  - "key": the key file read as UTF-8 text of 1 byte to 1 MiB ("Could not
//    read the SSH private key file" around a read error or invalid UTF-8;
//    "Choose a regular file within the size limit" for the size), signed in
//    from memory with `secret` as the passphrase (none when absent or empty);
//    the key bytes are wiped right after. "Could not sign in with the SSH key.
//    Check the key and passphrase" around the failure.
//  - "password": `secret` as the password; "SSH authentication failed"
//    around the failure.
//  - "agent": every identity of the agent at SSH_AUTH_SOCK in the agent's
//    order; a refused key passes to the next, a broken connection (retryable
//    by the retry rule) ends at once; the agent's texts on failure.
// Last, "SSH authentication failed" when the server does not report the
// session signed in. The session is closed on every failure. The secret is
// only read. Blocking; calling thread; cancellable through its token.
[[nodiscard]] Result<SshSession> open_ssh_session(const SshSignIn& sign_in, const SecretBuffer* secret);

// open_ssh_session with the same settings, replacing `session` (the old one
// is closed) only on success. For workers that keep a session across a
// dropped connection (the prepared SFTP connection, the dumps over SSH).
Result<void> reconnect_ssh_session(const SshSignIn& sign_in, const SecretBuffer* secret, SshSession& session);

}  // namespace moor::ssh

/*
 * Turns sign-in settings and a secret into a signed-in SSH session. open_ssh_session checks the
 * account and the method before any traffic, connects, compares the host key fingerprint with the
 * confirmed one and only then lets one of the three sign-in helpers use a credential. The helpers
 * work on the same blocking session and return their own error texts, but the session's
 * authenticated state has the last word. reconnect_ssh_session repeats all this and replaces an
 * old session only on success.
 */
#include "moor-core/ssh/ssh_sign_in.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "moor-core/cancel/cancel_token.h"
#include "moor-core/net/socket_fd.h"
#include "moor-core/retry/retry_policy.h"
#include "moor-core/snapshot/archive_path.h"
#include "moor-core/ssh/ssh_error.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-core/texts/remote_texts.h"

namespace moor::ssh {
namespace {

constexpr std::size_t kMaxUsernameBytes = 200;

// A cancel keeps its own error, so callers can still tell a stop from a failed step.
Error step_error(const Error& error, const TextPair& text) {
  if (is_cancelled_error(error)) return error;
  return error.context(text);
}

Result<void> check_account(const SshSignIn& sign_in) {
  const std::string& user = sign_in.username;
  // A name of 200 bytes passes and one of 201 does not. A NUL must be refused because the agent
  // sign-in passes the name as a C string and would see a shorter name than the other two, which
  // pass its length.
  if (sign_in.port == 0 || user.empty() || user.size() > kMaxUsernameBytes ||
      user.find_first_of(std::string_view("\0\n\r", 3)) != std::string::npos) {
    return Error(texts::kInvalidSshPortOrUsername);
  }
  // Without a confirmed fingerprint there is nothing to compare, and the later check would wrongly
  // report a changed key.
  if (sign_in.host_key.empty()) return Error(texts::kConfirmSshServerFingerprint);
  return ok();
}

// The key file's bytes, at most one byte past the limit so an oversized file
// is told apart.
Result<SecretBuffer> read_key_file(const std::string& path) {
  SocketFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));  // an owned descriptor, closed on every path
  if (!file.valid()) return Error::from_errno(errno).context(texts::kCouldNotReadSshPrivateKeyFile);
  // The extra byte decides the size check: a file at the limit leaves it unused, while a larger
  // one fills the buffer and is refused without being read to its end.
  SecretBuffer key = SecretBuffer::zeros(kMaxPrivateKeyBytes + 1);
  std::size_t filled = 0;
  // read may return less than asked for, so it is repeated until the file ends or the buffer is
  // full; a call interrupted by a signal is simply made again.
  while (filled < key.size()) {
    const ssize_t n = ::read(file.get(), key.data() + filled, key.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error::from_errno(errno).context(texts::kCouldNotReadSshPrivateKeyFile);
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  // Cuts off the unused zeros, which would otherwise count towards the size and be passed on as
  // key text.
  key.resize(filled);
  if (key.empty() || key.size() > kMaxPrivateKeyBytes) return Error(texts::kChooseRegularFileWithinSizeLimit);
  if (Result<void> utf8 = snapshot::check_utf8(key.view()); !utf8) {
    return utf8.error().context(texts::kCouldNotReadSshPrivateKeyFile);
  }
  return key;
}

Result<void> sign_in_with_key(SshSession& session, const SshSignIn& sign_in, const SecretBuffer* secret) {
  SecretBuffer key = TRY(read_key_file(sign_in.auth.private_key));
  SecretBuffer passphrase;
  // A null or empty secret means a key without a passphrase, and libssh2 then gets a null pointer.
  if (secret != nullptr && !secret->empty()) {
    passphrase.assign(secret->view());
    // libssh2 takes the passphrase as a C string without a length, so it needs the closing NUL.
    passphrase.push_back('\0');
  }
  // No public key is given; libssh2 derives it from the private one.
  const int rc = libssh2_userauth_publickey_frommemory(session.raw(), sign_in.username.data(),
                                                       sign_in.username.size(), nullptr, 0, key.data(), key.size(),
                                                       passphrase.empty() ? nullptr : passphrase.data());
  // The key text is not needed past this call, so it is dropped before either return.
  key.clear();
  if (rc != 0) return step_error(ssh_error(session.raw(), rc), texts::kCouldNotSignInWithSshKeyCheck);
  return ok();
}

Result<void> sign_in_with_password(SshSession& session, const SshSignIn& sign_in, const SecretBuffer* secret) {
  // A missing secret is tried as an empty password, leaving the server to refuse it.
  const std::string_view password = secret == nullptr ? std::string_view() : secret->view();
  const int rc = libssh2_userauth_password_ex(session.raw(), sign_in.username.data(),
                                              static_cast<unsigned>(sign_in.username.size()), password.data(),
                                              static_cast<unsigned>(password.size()), nullptr);
  if (rc != 0) return step_error(ssh_error(session.raw(), rc), texts::kSshAuthenticationFailed);
  return ok();
}

// Disconnects before freeing, on every return of sign_in_with_agent. The agent handle belongs to
// the session, which the caller owns and which therefore outlives it.
struct AgentCloser {
  void operator()(LIBSSH2_AGENT* agent) const {
    libssh2_agent_disconnect(agent);
    libssh2_agent_free(agent);
  }
};

Result<void> sign_in_with_agent(SshSession& session, const SshSignIn& sign_in) {
  LIBSSH2_SESSION* raw = session.raw();
  std::unique_ptr<LIBSSH2_AGENT, AgentCloser> agent(libssh2_agent_init(raw));
  if (!agent) return step_error(ssh_error(raw, LIBSSH2_ERROR_ALLOC), texts::kDorbiCannotConnectToSshAgentCheckThat);
  if (int rc = libssh2_agent_connect(agent.get()); rc != 0) {
    return step_error(ssh_error(raw, rc), texts::kDorbiCannotConnectToSshAgentCheckThat);
  }
  if (int rc = libssh2_agent_list_identities(agent.get()); rc != 0) {
    return step_error(ssh_error(raw, rc), texts::kCouldNotListKeysInSshAgent);
  }
  std::vector<libssh2_agent_publickey*> identities;
  // Passing the previous entry asks for the next one, starting from null; 1 marks the end of the
  // list and a negative value an error. The entries belong to the agent handle, so the pointers
  // stay good as long as `agent` lives and its list is not fetched again.
  for (libssh2_agent_publickey* previous = nullptr;;) {
    libssh2_agent_publickey* identity = nullptr;
    const int rc = libssh2_agent_get_identity(agent.get(), &identity, previous);
    if (rc == 1) break;
    if (rc < 0) return step_error(ssh_error(raw, rc), texts::kCouldNotListKeysInSshAgent);
    identities.push_back(identity);
    previous = identity;
  }
  if (identities.empty()) return Error(texts::kSshAgentHasNoKeysLoadMatchingKey);
  std::optional<Error> last_refusal;
  for (libssh2_agent_publickey* identity : identities) {
    // Each key costs a round trip to the server, so a stop is noticed between keys.
    TRY(check_cancelled());
    const int rc = libssh2_agent_userauth(agent.get(), sign_in.username.c_str(), identity);
    if (rc == 0) return ok();
    Error failure = ssh_error(raw, rc);
    if (is_cancelled_error(failure)) return failure;
    // A retryable failure means the session broke, not that the key was refused, so the remaining
    // keys are not tried on it.
    if (is_retryable(failure)) return failure.context(texts::kCouldNotSignInUsingSshAgent);
    last_refusal = std::move(failure);
  }
  // Reached only when no key was accepted. With three refused keys, the third refusal becomes the
  // cause.
  if (last_refusal && libssh2_userauth_authenticated(raw) == 0) {
    return last_refusal->context(texts::kCouldNotSignInUsingSshAgent);
  }
  return ok();
}

}  // namespace

Result<void> validate_ssh_auth(const SshAuth& auth) {
  switch (auth.method) {
    case SshAuthMethod::Key: {
      struct stat info {};
      const std::string& path = auth.private_key;
      // The order matters: front() needs a non-empty path, and a NUL has to be ruled out before
      // stat, which would look only at the part in front of it. stat follows symbolic links, so a
      // link to a key file is accepted.
      if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos ||
          ::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
        return Error(texts::kChooseSshPrivateKeyFileOrEnterIts);
      }
      return ok();
    }
    case SshAuthMethod::Password:
    case SshAuthMethod::Agent: return ok();
    case SshAuthMethod::Unknown: break;
  }
  return Error(texts::kUnknownSshAuthenticationMethod);
}

Result<void> check_ssh_endpoint(std::string_view host, std::uint16_t port, std::string_view username,
                                std::string_view host_key) {
  // Unlike check_account, this accepts an empty fingerprint, for an endpoint not confirmed yet.
  // Otherwise only the prefix is checked: "SHA256:x" passes.
  const bool key_ok = host_key.empty() || host_key.starts_with("SHA256:");
  if (host.empty() || port == 0 || username.empty() || !key_ok) {
    return Error(texts::kCheckSshServerAddressPortUsernameAndAny);
  }
  return ok();
}

Result<SshSession> open_ssh_session(const SshSignIn& sign_in, const SecretBuffer* secret) {
  TRY(check_account(sign_in));
  TRY(validate_ssh_auth(sign_in.auth));
  SshSession session = TRY(connect_ssh(sign_in.host, sign_in.port));
  const std::string fingerprint = TRY(host_key_fingerprint(session));
  // Must stay ahead of the switch: this exact comparison keeps the password and the key sign-in
  // from a server other than the confirmed one.
  if (fingerprint != sign_in.host_key) return Error("SSH host key changed. Connection blocked.");
  switch (sign_in.auth.method) {
    case SshAuthMethod::Key: TRY(sign_in_with_key(session, sign_in, secret)); break;
    case SshAuthMethod::Password: TRY(sign_in_with_password(session, sign_in, secret)); break;
    case SshAuthMethod::Agent:
    case SshAuthMethod::Unknown:  // refused by validate_ssh_auth above
      TRY(sign_in_with_agent(session, sign_in));
      break;
  }
  // A helper that returned without an error is not enough; the session itself must report that it
  // is signed in.
  if (libssh2_userauth_authenticated(session.raw()) == 0) return Error(texts::kSshAuthenticationFailed);
  return session;
}

Result<void> reconnect_ssh_session(const SshSignIn& sign_in, const SecretBuffer* secret, SshSession& session) {
  // Opened before the old session is touched, so on failure the caller's session stays as it was.
  SshSession fresh = TRY(open_ssh_session(sign_in, secret));
  // Shuts the old socket down even when channels still share its transport; the assignment alone
  // would only let go of this hold.
  session.close();
  session = std::move(fresh);
  return ok();
}

}  // namespace moor::ssh

#pragma once

#include <compare>
#include <memory>
#include <optional>
#include <string>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"

namespace moor::platform {

// The name of one entry of a credential store: a service name and an account
// name (both UTF-8).
struct CredentialEntry {
  std::string service;
  std::string account;

  auto operator<=>(const CredentialEntry&) const = default;
};

// The system's store of connection secrets. A secret is an opaque byte
// string: every value written reads back unchanged. The store itself never
// keeps a copy in this process beyond the call; secrets come and go in
// SecretBuffers. Errors carry the store's own text (it only ever appears as
// the cause of a user text); they never contain the secret. Any thread;
// implementations serialise what they must. Calls block (a D-Bus round trip
// for the system store) and cannot be cancelled.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // Creates the entry with `secret`, or replaces the secret of an existing
  // entry of the same name. Failure: the store's error; an entry that
  // existed keeps its old secret then.
  [[nodiscard]] virtual Result<void> write(const CredentialEntry& entry, const SecretBuffer& secret) = 0;
  // The entry's secret, or nothing when the store has no such entry.
  // Failure: every other problem (no store answering, a locked store, ...).
  [[nodiscard]] virtual Result<std::optional<SecretBuffer>> read(const CredentialEntry& entry) = 0;
  // Deletes the entry: true when one was deleted, false when there was none.
  // Failure: every other problem.
  [[nodiscard]] virtual Result<bool> remove(const CredentialEntry& entry) = 0;
  // Asks, cheaply and without a prompt, whether the store answers at all;
  // no secret is read or written. Failure: the error a write would meet
  // when no store answers (credential_store_unreachable holds for it), or
  // the store's other error.
  [[nodiscard]] virtual Result<void> probe() = 0;
};

// An error of a store that does not answer at all (no session bus, no
// provider of the store on it), as opposed to one that answered and refused:
// kind NotConnected, never transient, the system's text. Only stores make it.
[[nodiscard]] Error credential_store_unreachable_error(std::string system_text);
// Whether the error, or one of its causes, is such an error.
[[nodiscard]] bool credential_store_unreachable(const Error& error);

// The Secret Service of the user's D-Bus session (gnome-keyring, KWallet,
// KeePassXC ...), through libsecret. Items carry the attributes `service`
// and `account` under this program's own schema, in the default collection.
// When no Secret Service answers (no session bus, none can be started, or
// no provider owns the service), every call fails with the system's error
// as a credential_store_unreachable_error: secrets are never kept anywhere
// else. Connecting happens on first use.
[[nodiscard]] std::shared_ptr<CredentialStore> secret_service_store();

}  // namespace moor::platform

#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "moor-core/base/mutex.h"
#include "moor-core/platform/credential_store.h"

namespace moor::platform::fake {

// A credential store in memory for unit tests, with scripted failures.
// Secrets stay in SecretBuffers. Any thread (one mutex).
class MemoryCredentialStore final : public CredentialStore {
 public:
  Result<void> write(const CredentialEntry& entry, const SecretBuffer& secret) override;
  Result<std::optional<SecretBuffer>> read(const CredentialEntry& entry) override;
  Result<bool> remove(const CredentialEntry& entry) override;
  Result<void> probe() override;

  // Lets `count` more writes succeed, then fails every later one.
  void fail_writes_after(std::size_t count);
  // Every read / remove fails (a store that does not answer) while set.
  void fail_reads(bool fail);
  void fail_removes(bool fail);
  // While set, every call fails as a store that no one answers for
  // (credential_store_unreachable holds for the error).
  void set_unreachable(bool unreachable);
  // The next remove of this entry fails (once).
  void fail_remove_of(const CredentialEntry& entry);

  // The entries held now, in name order.
  [[nodiscard]] std::vector<CredentialEntry> entries() const;
  // The secret of an entry as text, or nothing.
  [[nodiscard]] std::optional<std::string> secret_of(const CredentialEntry& entry) const;
  // Puts an entry in place without counting it as a write (set-up of a test).
  void put(const CredentialEntry& entry, std::string_view secret);

 private:
  mutable Mutex m_mutex;
  std::map<CredentialEntry, SecretBuffer> m_entries GUARDED_BY(m_mutex);
  std::optional<std::size_t> m_writes_left GUARDED_BY(m_mutex);
  bool m_fail_reads GUARDED_BY(m_mutex) = false;
  bool m_fail_removes GUARDED_BY(m_mutex) = false;
  bool m_unreachable GUARDED_BY(m_mutex) = false;
  std::vector<CredentialEntry> m_failing_removes GUARDED_BY(m_mutex);
};

}  // namespace moor::platform::fake

#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "moor-core/platform/credential_store.h"

namespace moor::desktop {

// The credential entries written during one project save, in write order,
// each with the entry it replaces. The list ends in exactly one of two ways:
// commit() after the save's catalog transaction committed (the replaced
// entries are deleted) or discard() (the new entries are deleted); dropping
// it without either discards. Deletions here ignore every failure: a stale
// entry may stay in the store, but the catalog never names a missing one.
// Move-only; used by the saving thread.
class PendingSecretChanges {
 public:
  explicit PendingSecretChanges(std::shared_ptr<platform::CredentialStore> store) : m_store(std::move(store)) {}
  ~PendingSecretChanges() { discard(); }
  PendingSecretChanges(PendingSecretChanges&&) noexcept = default;
  PendingSecretChanges& operator=(PendingSecretChanges&&) = delete;
  PendingSecretChanges(const PendingSecretChanges&) = delete;
  PendingSecretChanges& operator=(const PendingSecretChanges&) = delete;

  [[nodiscard]] platform::CredentialStore& store() const { return *m_store; }
  void add(platform::CredentialEntry written, platform::CredentialEntry replaced) {
    m_changes.emplace_back(std::move(written), std::move(replaced));
  }
  [[nodiscard]] bool empty() const { return m_changes.empty(); }
  [[nodiscard]] const std::vector<std::pair<platform::CredentialEntry, platform::CredentialEntry>>& changes() const {
    return m_changes;
  }

  // Keeps the new entries and deletes the replaced ones (delete_replaced_secrets).
  void commit();
  // Deletes the new entries (discard_new_secrets).
  void discard();

 private:
  std::shared_ptr<platform::CredentialStore> m_store;
  std::vector<std::pair<platform::CredentialEntry, platform::CredentialEntry>> m_changes;
};

}  // namespace moor::desktop

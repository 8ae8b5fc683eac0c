#include "moor-desktop/credentials/pending_secret_changes.h"

namespace moor::desktop {

void PendingSecretChanges::commit() {
  auto changes = std::move(m_changes);
  m_changes.clear();
  for (const auto& [written, replaced] : changes) {
    // A replaced entry that is already gone, or cannot be deleted, only
    // leaves a stale entry that nothing names.
    (void)m_store->remove(replaced);
  }
}

void PendingSecretChanges::discard() {
  auto changes = std::move(m_changes);
  m_changes.clear();
  if (!m_store) return;
  for (const auto& [written, replaced] : changes) (void)m_store->remove(written);
}

}  // namespace moor::desktop

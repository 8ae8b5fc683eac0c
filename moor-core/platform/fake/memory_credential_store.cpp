/*
 * Keeps entries in a sorted map and lets a test script how the store calls fail. Each store call
 * takes the mutex, then checks the unreachable flag before any other script, and the map is
 * reached only past these checks. The setters change the scripts under the same mutex, while the
 * inspection and set-up calls go straight to the map, whatever is scripted.
 */
#include "moor-core/platform/fake/memory_credential_store.h"

#include <algorithm>

namespace moor::platform::fake {
namespace {

// Kind Other keeps credential_store_unreachable false for these failures.
Error store_down(std::string_view operation) {
  return Error(ErrorKind::Other, "Memory credential store " + std::string(operation) + ": scripted failure");
}

Error no_store() { return credential_store_unreachable_error("Memory credential store: scripted absence"); }

}  // namespace

Result<void> MemoryCredentialStore::write(const CredentialEntry& entry, const SecretBuffer& secret) {
  MutexLock lock(m_mutex);
  if (m_unreachable) return no_store();
  // No value means no limit. After fail_writes_after(2), two writes bring the count to 0 and the
  // third fails before the map changes.
  if (m_writes_left) {
    if (*m_writes_left == 0) return store_down("store");
    --*m_writes_left;
  }
  m_entries.insert_or_assign(entry, secret.clone());
  return ok();
}

Result<std::optional<SecretBuffer>> MemoryCredentialStore::read(const CredentialEntry& entry) {
  MutexLock lock(m_mutex);
  if (m_unreachable) return no_store();
  if (m_fail_reads) return store_down("lookup");
  auto found = m_entries.find(entry);
  if (found == m_entries.end()) return std::optional<SecretBuffer>();
  return std::optional<SecretBuffer>(found->second.clone());
}

Result<bool> MemoryCredentialStore::remove(const CredentialEntry& entry) {
  MutexLock lock(m_mutex);
  if (m_unreachable) return no_store();
  if (m_fail_removes) return store_down("delete");
  // One match is used up per failure, so an entry queued twice fails twice; it stays stored
  // meanwhile.
  auto failing = std::find(m_failing_removes.begin(), m_failing_removes.end(), entry);
  if (failing != m_failing_removes.end()) {
    m_failing_removes.erase(failing);
    return store_down("delete");
  }
  return m_entries.erase(entry) > 0;
}

Result<void> MemoryCredentialStore::probe() {
  MutexLock lock(m_mutex);
  if (m_unreachable) return no_store();
  return ok();
}

void MemoryCredentialStore::set_unreachable(bool unreachable) {
  MutexLock lock(m_mutex);
  m_unreachable = unreachable;
}

void MemoryCredentialStore::fail_writes_after(std::size_t count) {
  MutexLock lock(m_mutex);
  m_writes_left = count;
}

void MemoryCredentialStore::fail_reads(bool fail) {
  MutexLock lock(m_mutex);
  m_fail_reads = fail;
}

void MemoryCredentialStore::fail_removes(bool fail) {
  MutexLock lock(m_mutex);
  m_fail_removes = fail;
}

void MemoryCredentialStore::fail_remove_of(const CredentialEntry& entry) {
  MutexLock lock(m_mutex);
  m_failing_removes.push_back(entry);
}

std::vector<CredentialEntry> MemoryCredentialStore::entries() const {
  MutexLock lock(m_mutex);
  std::vector<CredentialEntry> names;
  for (const auto& [entry, secret] : m_entries) names.push_back(entry);
  return names;
}

// The returned string is a plain copy outside any SecretBuffer.
std::optional<std::string> MemoryCredentialStore::secret_of(const CredentialEntry& entry) const {
  MutexLock lock(m_mutex);
  auto found = m_entries.find(entry);
  if (found == m_entries.end()) return std::nullopt;
  return std::string(found->second.view());
}

// Leaves m_writes_left alone and works even while the store is scripted unreachable.
void MemoryCredentialStore::put(const CredentialEntry& entry, std::string_view secret) {
  MutexLock lock(m_mutex);
  m_entries.insert_or_assign(entry, SecretBuffer(secret));
}

}  // namespace moor::platform::fake

#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>

#include "moor-core/base/result.h"
#include "moor-core/platform/file_handle.h"
#include "moor-desktop/catalog/guarded.h"
#include "moor-desktop/catalog/operation_permit.h"
#include "moor-desktop/catalog/parked_session.h"
#include "moor-desktop/catalog/remote_browser_slot.h"
#include "moor-desktop/catalog/running_job_progress.h"
#include "moor-desktop/catalog/sqlite_connection.h"

namespace moor::desktop {

// The highest catalog schema version this build reads and writes.
inline constexpr std::uint32_t kCatalogSchemaVersion = 3;

// The open catalog of one data folder, shared by the application and its
// operation threads through std::shared_ptr. It holds the exclusive lock on
// `desktop-catalog.lock` for as long as it lives; dropping the last reference
// closes the connection and then releases the lock.
//
// Every catalog operation locks the connection for its whole unit of work
// (transaction included):
//   TRY(catalog.with_connection([&](sql::Connection& db) -> Result<void> { ... }));
// A holder that fails by an exception poisons the connection: every later
// lock fails with "poisoned lock: another task failed inside"; the rest of
// the handle stays usable.
//
// The backup service adds its own mutex-guarded slots here (the running
// job's progress, the open browsing session, the prepared remote session) as
// Guarded<std::optional<...>> members, each empty at open.
class DesktopCatalog {
 public:
  using ConnectionGuard = Guarded<sql::Connection>::Guard;

  DesktopCatalog(std::filesystem::path data_folder, platform::FileHandle lock_file, sql::Connection connection);
  DesktopCatalog(const DesktopCatalog&) = delete;
  DesktopCatalog& operator=(const DesktopCatalog&) = delete;

  // The canonical (absolute, links resolved) data folder.
  [[nodiscard]] const std::filesystem::path& data_folder() const { return m_data_folder; }
  // The one-permit lock of the operations that change archives.
  [[nodiscard]] OperationPermit& operation_permit() { return m_operation_permit; }

  // Locks the read-write connection (waiting for another holder).
  // Failure: poisoned_lock_error().
  [[nodiscard]] Result<ConnectionGuard> lock_connection() { return m_connection.lock(); }
  // Locks the connection, runs body(sql::Connection&) -> Result<R>, unlocks.
  template <class F>
  auto with_connection(F&& body) {
    return m_connection.with(std::forward<F>(body));
  }
  [[nodiscard]] bool connection_poisoned() const { return m_connection.is_poisoned(); }

  // Flags that only go from false to true: the start-up recovery's
  // inventory was read; the start-up recovery finished.
  [[nodiscard]] bool recovery_inventory_loaded() const { return m_recovery_inventory_loaded.load(); }
  void mark_recovery_inventory_loaded() { m_recovery_inventory_loaded.store(true); }
  [[nodiscard]] bool recovery_finished() const { return m_recovery_finished.load(); }
  void mark_recovery_finished() { m_recovery_finished.store(true); }

  // The running backup's latest progress: set when a backup starts, replaced
  // by every progress update, emptied when the job ends.
  [[nodiscard]] Guarded<std::optional<JobProgress>>& progress_slot() { return m_progress; }
  // At most one remote session kept for one project (see ParkedSession).
  [[nodiscard]] Guarded<std::optional<ParkedSession>>& parked_session() { return m_parked_session; }
  // The editor's one folder-browsing session (see RemoteBrowserSlot).
  [[nodiscard]] Guarded<std::optional<RemoteBrowserSlot>>& remote_browser_slot() { return m_remote_browser; }

  // Whether backups of the removed "local" source kind are admitted; false
  // when the catalog opens (only tests and tools set it).
  [[nodiscard]] bool local_sources_admitted() const { return m_local_sources_admitted.load(); }
  void set_local_sources_admitted(bool admitted) { m_local_sources_admitted.store(admitted); }

 private:
  std::filesystem::path m_data_folder;
  OperationPermit m_operation_permit;
  platform::FileHandle m_lock_file;  // declared before the connection: closed after it
  Guarded<sql::Connection> m_connection;
  std::atomic<bool> m_recovery_inventory_loaded{false};
  std::atomic<bool> m_recovery_finished{false};
  std::atomic<bool> m_local_sources_admitted{false};
  Guarded<std::optional<JobProgress>> m_progress;
  Guarded<std::optional<ParkedSession>> m_parked_session;
  Guarded<std::optional<RemoteBrowserSlot>> m_remote_browser;
};

// Opens the catalog of a data folder (creating the folder, `archives`,
// `work` and `catalog.sqlite` when missing), takes its lock, refuses a
// catalog of a newer version untouched, and brings the schema up to date in
// one transaction. Failures, in the thread's language: "Choose a working
// folder that is not a symbolic link" for a linked data or `work` folder;
// "Another instance of Дорби is using this catalog" over the system error
// when the lock is held (also by another opener in this process); "A newer
// version of Дорби created this catalog. Open it with that version or
// later."; "The catalog file … is empty or damaged …" with what to do
// (unusable_catalog_error) over SQLite's text for a file SQLite finds
// damaged, over the system error for a folder in its place, and for an
// empty file in a data folder that holds more than a first start makes (the
// file is then left as it is, never made a new catalog); a Database error of
// a schema step (nothing of the schema then changed); system errors of the
// folders and files. Whatever was opened is
// closed again on failure. Blocking; run on an operation thread.
[[nodiscard]] Result<std::shared_ptr<DesktopCatalog>> open_desktop_catalog(const std::filesystem::path& data_folder);

// Opens (creating, never truncating) `desktop-catalog.lock` in the data
// folder and locks it exclusively without waiting. Failures: the system
// error of opening it; the instance text above over the system error of the
// lock. The returned handle holds the lock until it is closed.
[[nodiscard]] Result<platform::FileHandle> lock_catalog_folder(const std::filesystem::path& data_folder);

}  // namespace moor::desktop

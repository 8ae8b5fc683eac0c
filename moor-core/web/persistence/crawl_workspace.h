#pragma once

// The crawl workspace: a flat folder that outlives one run of an HTTP(S)
// backup so that an interrupted crawl continues where it stopped. It holds
// "identity" (the digest of the crawl configuration that filled it), "lock"
// (held for the life of the handle), "crawl.json" (the checkpoint) and the
// body store's files, named by request store key.
//
// Threads: one thread uses a CrawlWorkspace (the job's thread, including the
// single-threaded runtime of the crawl on it). The verified set relies on
// that: it is changed through const references without a lock.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "moor-core/base/result.h"
#include "moor-core/json/uuid.h"
#include "moor-core/platform/file_handle.h"
#include "moor-core/records/http_options.h"
#include "moor-core/web/persistence/reuse_index.h"

namespace moor::web {

class CrawlWorkspace {
 public:
  CrawlWorkspace(std::filesystem::path folder, platform::FileHandle lock)
      : m_folder(std::move(folder)), m_lock(std::move(lock)) {}
  CrawlWorkspace(CrawlWorkspace&&) noexcept = default;
  CrawlWorkspace& operator=(CrawlWorkspace&&) noexcept = default;
  CrawlWorkspace(const CrawlWorkspace&) = delete;
  CrawlWorkspace& operator=(const CrawlWorkspace&) = delete;

  [[nodiscard]] const std::filesystem::path& folder() const { return m_folder; }

  // The previous archive opened for reuse; null until the site step sets it
  // (at most once, before the crawl starts).
  [[nodiscard]] const ReuseIndex* previous() const { return m_previous.get(); }
  void set_previous(std::unique_ptr<ReuseIndex> previous) { m_previous = std::move(previous); }

  // The "body" files committed or fully verified during this run: trusted
  // without being read again.
  [[nodiscard]] bool is_verified(const std::filesystem::path& body) const {
    return m_verified.contains(body.string());
  }
  void mark_verified(const std::filesystem::path& body) const { m_verified.insert(body.string()); }
  void forget_verified(const std::filesystem::path& body) const { m_verified.erase(body.string()); }

 private:
  std::filesystem::path m_folder;
  std::unique_ptr<ReuseIndex> m_previous;
  platform::FileHandle m_lock;  // locked; closing it releases the lock
  mutable std::unordered_set<std::string> m_verified;
};

// The identity text of a workspace: the compact JSON array [2, start URL,
// settings, previous snapshot id or null, secrets version or null], where the
// settings are written with parallel_downloads left out, so the parallelism
// never changes the identity and every other setting does. Failure: the
// JSON writer's error (a text that is not UTF-8).
[[nodiscard]] Result<std::string> workspace_identity_text(std::string_view start_url, const HttpOptions& options,
                                                          const std::optional<std::string>& previous_snapshot,
                                                          const std::optional<Uuid>& secrets_version);

// Opens the workspace in `folder`, in this order: builds the identity
// digest; creates the folder (ensure_not_symlink: "Choose a working folder
// that is not a symbolic link"); opens and locks "lock" without waiting
// ("Another operation is already running" with the system error as cause
// when another handle or process holds it); when "identity" does not hold
// exactly the digest, empties the folder (every entry but "lock"; links are
// removed, never followed; the first failure is returned) and writes the
// digest. Returns the locked handle with no previous archive and an empty
// verified set. Any thread; the handle then belongs to that thread.
[[nodiscard]] Result<CrawlWorkspace> open_crawl_workspace(const std::filesystem::path& folder,
                                                          std::string_view start_url, const HttpOptions& options,
                                                          const std::optional<std::string>& previous_snapshot,
                                                          const std::optional<Uuid>& secrets_version);

}  // namespace moor::web

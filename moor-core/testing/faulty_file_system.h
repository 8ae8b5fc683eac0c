#pragma once

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "moor-core/platform/file_system.h"

namespace moor::testing {

// The kinds of call a FaultyFileSystem counts and can fail. Create covers
// create_new and create_new_in; Write both writes (and truncate); Status both
// status calls; Rename both renames.
enum class FsCall : std::uint8_t { Create, Write, Sync, Close, Status, Rename, Remove, FreeBytes, SyncFolder };

// A file system that passes every call to a real one until a test's fault
// fires: the Nth call of a kind, or the write that crosses a byte budget,
// fails with a chosen errno (nothing of the failed call reaches the disk,
// except the part of a write that still fitted the budget). It also forgets,
// on demand, what was written but never synced, as a crash of the machine
// would. Thread-safe; the files it gives out must not outlive it.
class FaultyFileSystem final : public platform::FileSystem {
 public:
  explicit FaultyFileSystem(platform::FileSystem& base = platform::posix_file_system()) : m_base(base) {}

  // Fails the nth call of `call` counted from now (1: the very next) with
  // `errnum`. One such fault at a time; a new one replaces the last. Apart
  // from the byte budget below.
  void fail_call(FsCall call, std::uint64_t nth, int errnum);
  // Lets writes take `bytes` more bytes in all (the write that crosses the
  // budget takes what fits), then fails every further write with `errnum`.
  void fail_writes_after(std::uint64_t bytes, int errnum);
  // From the first fault on, fails every call of any kind with the same
  // errno: the disk is gone, so nothing is cleaned up, as after a killed
  // program.
  void fail_everything_after_fault() {
    std::lock_guard lock(m_mutex);
    m_sticky = true;
  }
  // Runs at the start of every call with its kind and its count of that kind
  // (1 for the first), on the calling thread, before any fault is applied.
  void on_call(std::function<void(FsCall, std::uint64_t)> hook) {
    std::lock_guard lock(m_mutex);
    m_hook = std::move(hook);
  }

  // Cuts every file created through this file system that still has a name
  // (followed through renames) back to its length at its last successful
  // sync, 0 when it was never synced.
  void drop_unsynced();

  [[nodiscard]] std::uint64_t calls(FsCall call) const;
  [[nodiscard]] std::uint64_t bytes_written() const;
  // Whether a fault fired.
  [[nodiscard]] bool fired() const;

  Result<std::unique_ptr<platform::WritableFile>> create_new(const std::filesystem::path& path) override;
  Result<std::unique_ptr<platform::WritableFile>> create_new_in(const platform::FileHandle& folder,
                                                                const std::string& name) override;
  Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) override;
  Result<void> rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) override;
  Result<void> remove(const std::filesystem::path& path) override;
  Result<platform::FileStatus> status(const std::filesystem::path& path) override;
  Result<std::uint64_t> free_bytes(const std::filesystem::path& path) override;
  Result<void> sync_folder(const std::filesystem::path& folder) override;

 private:
  class File;
  struct Tracked {
    std::filesystem::path path;
    std::uint64_t written = 0;
    std::uint64_t synced = 0;
  };

  // Counts the call, runs the hook, and gives the errno of a fault that
  // fires now (none: go ahead).
  std::optional<int> enter(FsCall call);
  // How many of `wanted` bytes a write may take now; 0 with an errno when
  // the budget is spent.
  std::size_t write_allowance(std::size_t wanted, std::optional<int>& fault);
  Result<std::unique_ptr<platform::WritableFile>> track(Result<std::unique_ptr<platform::WritableFile>> opened,
                                                        std::filesystem::path path);
  void renamed(const std::filesystem::path& from, const std::filesystem::path& to);

  platform::FileSystem& m_base;
  mutable std::mutex m_mutex;
  std::map<FsCall, std::uint64_t> m_calls;                    // guarded by m_mutex
  std::optional<std::pair<FsCall, std::uint64_t>> m_fail_at;  // guarded by m_mutex: the kind and its count
  int m_call_errnum = EIO;                                    // guarded by m_mutex: of m_fail_at
  int m_write_errnum = EIO;                                   // guarded by m_mutex: of m_write_budget
  int m_errnum = EIO;                                         // guarded by m_mutex: of the fault that fired
  std::optional<std::uint64_t> m_write_budget;                // guarded by m_mutex
  bool m_sticky = false;                                      // guarded by m_mutex
  bool m_fired = false;                                       // guarded by m_mutex
  std::uint64_t m_bytes = 0;                                  // guarded by m_mutex
  std::function<void(FsCall, std::uint64_t)> m_hook;          // guarded by m_mutex (called outside it)
  std::map<std::uint64_t, std::shared_ptr<Tracked>> m_files;  // guarded by m_mutex
  std::uint64_t m_next_file = 0;                              // guarded by m_mutex
};

// A fault a test arranges on a fresh FaultyFileSystem, for tables of fault
// cases.
using DiskFault = std::function<void(FaultyFileSystem&)>;
// The nth call of `call` fails with `errnum` (FaultyFileSystem::fail_call).
[[nodiscard]] DiskFault failing_call(FsCall call, std::uint64_t nth, int errnum);
// Writes fail with `errnum` once they took `bytes` in all
// (FaultyFileSystem::fail_writes_after).
[[nodiscard]] DiskFault failing_writes_after(std::uint64_t bytes, int errnum);

}  // namespace moor::testing

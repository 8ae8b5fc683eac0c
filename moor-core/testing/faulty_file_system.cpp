/*
 * Wraps a base file system so that each operation first passes enter(), which counts it, runs the
 * hook and may hand back an errno to fail it with. The create calls return a File, which does the
 * same for its own operations and shares a Tracked record with the owner's map, noting the length
 * written and the length synced. Writes also ask write_allowance(), which keeps the byte budget.
 * The records outlive the File objects, so drop_unsynced() can cut closed files too. One mutex
 * guards all this state and is released while the hook or the base file system runs.
 */
#include "moor-core/testing/faulty_file_system.h"

#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>

namespace moor::testing {

// Write, sync and truncate touch the shared record only after the base call succeeded, since TRY
// returns early on an error; a failed call leaves both lengths as they were.
class FaultyFileSystem::File final : public platform::WritableFile {
 public:
  File(FaultyFileSystem& owner, std::unique_ptr<platform::WritableFile> base, std::shared_ptr<Tracked> tracked)
      : m_owner(owner), m_base(std::move(base)), m_tracked(std::move(tracked)) {}

  Result<std::size_t> write_some(std::span<const std::byte> bytes) override {
    const std::size_t n = TRY(write_within_faults(bytes, [&](auto allowed) { return m_base->write_some(allowed); }));
    std::lock_guard lock(m_owner.m_mutex);
    m_tracked->written += n;
    return n;
  }
  Result<std::size_t> write_some_at(std::uint64_t offset, std::span<const std::byte> bytes) override {
    const std::size_t n =
        TRY(write_within_faults(bytes, [&](auto allowed) { return m_base->write_some_at(offset, allowed); }));
    std::lock_guard lock(m_owner.m_mutex);
    // The record holds a length, not a sum: 20 bytes at offset 100 make it 120, and rewriting 20
    // bytes at offset 0 afterwards leaves it at 120.
    m_tracked->written = std::max(m_tracked->written, offset + n);
    return n;
  }
  Result<void> sync() override {
    if (std::optional<int> fault = m_owner.enter(FsCall::Sync)) return Error::from_errno(*fault);
    TRY(m_base->sync());
    std::lock_guard lock(m_owner.m_mutex);
    m_tracked->synced = m_tracked->written;
    return ok();
  }
  // Counted as a write: cutting the file is the writer taking bytes back.
  Result<void> truncate(std::uint64_t size) override {
    if (std::optional<int> fault = m_owner.enter(FsCall::Write)) return Error::from_errno(*fault);
    TRY(m_base->truncate(size));
    std::lock_guard lock(m_owner.m_mutex);
    m_tracked->written = size;
    // The synced length may not exceed the file. With 100 written and 80 synced, truncating to 50
    // makes both 50, while truncating to 90 keeps 80 synced.
    m_tracked->synced = std::min(m_tracked->synced, size);
    return ok();
  }
  Result<platform::FileStatus> status() const override {
    if (std::optional<int> fault = m_owner.enter(FsCall::Status)) return Error::from_errno(*fault);
    return m_base->status();
  }
  Result<void> close() override {
    std::optional<int> fault = m_owner.enter(FsCall::Close);
    // The descriptor is released either way, as the system's close does.
    Result<void> closed = m_base->close();
    // The injected errno wins over the result of the real close.
    if (fault) return Error::from_errno(*fault);
    return closed;
  }

 private:
  // A write of `bytes` through `write` as the faults let it: counted, failed
  // when a fault fires, cut to the byte budget.
  template <typename Write>
  Result<std::size_t> write_within_faults(std::span<const std::byte> bytes, const Write& write) {
    std::optional<int> fault = m_owner.enter(FsCall::Write);
    if (fault) return Error::from_errno(*fault);
    const std::size_t allowed = m_owner.write_allowance(bytes.size(), fault);
    // An empty write also gets an allowance of 0, but without a fault, and still goes to the base
    // file.
    if (allowed == 0 && fault) return Error::from_errno(*fault);
    const std::size_t n = TRY(write(bytes.first(allowed)));
    std::lock_guard lock(m_owner.m_mutex);
    // The allowance was taken from the budget up front, so what a short write left over goes back.
    // With a budget of 10, a write of 16 is allowed 10; if the base takes 6, 4 return and remain
    // for later writes.
    if (m_owner.m_write_budget) *m_owner.m_write_budget += allowed - n;
    m_owner.m_bytes += n;
    return n;
  }

  FaultyFileSystem& m_owner;
  std::unique_ptr<platform::WritableFile> m_base;
  std::shared_ptr<Tracked> m_tracked;
};

void FaultyFileSystem::fail_call(FsCall call, std::uint64_t nth, int errnum) {
  std::lock_guard lock(m_mutex);
  // The target is an absolute count: with 3 syncs already made, nth 2 fires on sync number 5.
  m_fail_at = std::pair(call, m_calls[call] + nth);
  m_call_errnum = errnum;
}

void FaultyFileSystem::fail_writes_after(std::uint64_t bytes, int errnum) {
  std::lock_guard lock(m_mutex);
  m_write_budget = bytes;
  m_write_errnum = errnum;
}

std::optional<int> FaultyFileSystem::enter(FsCall call) {
  std::function<void(FsCall, std::uint64_t)> hook;
  std::uint64_t count = 0;
  {
    std::lock_guard lock(m_mutex);
    count = ++m_calls[call];
    // The hook is copied and then called without the lock, because it may call back into this
    // object, for example fail_call() or calls(), and the mutex is not recursive.
    hook = m_hook;
  }
  if (hook) hook(call, count);
  std::lock_guard lock(m_mutex);
  // A sticky fault is checked first and ignores the kind of call; such calls are still counted and
  // still reach the hook.
  if (m_fired && m_sticky) return m_errnum;
  // This compares the count taken above, not the current one, so calls made meanwhile by other
  // threads or by the hook cannot shift which call fails.
  if (m_fail_at && m_fail_at->first == call && m_fail_at->second == count) {
    m_fired = true;
    m_errnum = m_call_errnum;
    return m_errnum;
  }
  return std::nullopt;
}

std::size_t FaultyFileSystem::write_allowance(std::size_t wanted, std::optional<int>& fault) {
  std::lock_guard lock(m_mutex);
  if (!m_write_budget) return wanted;
  // The budget fault fires on the first non-empty write that finds nothing left, not on the one
  // that used up the last byte. Setting m_fired here lets sticky mode cover budget faults as well.
  if (*m_write_budget == 0 && wanted > 0) {
    m_fired = true;
    m_errnum = m_write_errnum;
    fault = m_errnum;
    return 0;
  }
  const std::size_t allowed = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, *m_write_budget));
  *m_write_budget -= allowed;
  return allowed;
}

Result<std::unique_ptr<platform::WritableFile>> FaultyFileSystem::track(
    Result<std::unique_ptr<platform::WritableFile>> opened, std::filesystem::path path) {
  if (!opened) return std::move(opened).error();
  // A failed open leaves no record. For a successful one, the map and the File share ownership of
  // the record.
  auto tracked = std::make_shared<Tracked>();
  tracked->path = std::move(path);
  {
    std::lock_guard lock(m_mutex);
    m_files.emplace(m_next_file++, tracked);
  }
  return std::unique_ptr<platform::WritableFile>(std::make_unique<File>(*this, std::move(*opened), tracked));
}

void FaultyFileSystem::renamed(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::lock_guard lock(m_mutex);
  for (auto& [id, tracked] : m_files) {
    // Paths are compared as stored, so a rename must spell the path the way it was recorded at
    // creation.
    if (tracked->path == from) tracked->path = to;
  }
}

void FaultyFileSystem::drop_unsynced() {
  std::lock_guard lock(m_mutex);
  for (auto& [id, tracked] : m_files) {
    // Example: 100 written and 60 synced cuts the file to 60. The cut bypasses enter(), so it is
    // neither counted nor subject to faults.
    if (tracked->synced < tracked->written) {
      // A file whose name is gone has nothing left to cut, so a failure here
      // is expected and ignored.
      std::error_code ignored;
      std::filesystem::resize_file(tracked->path, tracked->synced, ignored);
    }
  }
}

std::uint64_t FaultyFileSystem::calls(FsCall call) const {
  std::lock_guard lock(m_mutex);
  auto it = m_calls.find(call);
  return it == m_calls.end() ? 0 : it->second;
}

std::uint64_t FaultyFileSystem::bytes_written() const {
  std::lock_guard lock(m_mutex);
  // Sums what the base accepted, so overwritten bytes count again and truncation takes nothing
  // off.
  return m_bytes;
}

bool FaultyFileSystem::fired() const {
  std::lock_guard lock(m_mutex);
  return m_fired;
}

Result<std::unique_ptr<platform::WritableFile>> FaultyFileSystem::create_new(const std::filesystem::path& path) {
  if (std::optional<int> fault = enter(FsCall::Create)) return Error::from_errno(*fault);
  return track(m_base.create_new(path), path);
}

Result<std::unique_ptr<platform::WritableFile>> FaultyFileSystem::create_new_in(const platform::FileHandle& folder,
                                                                                const std::string& name) {
  if (std::optional<int> fault = enter(FsCall::Create)) return Error::from_errno(*fault);
  std::error_code ec;
  // The handle gives only a descriptor, so the folder's path is read from its /proc link; the
  // record needs a full path for later renames and cuts.
  const std::filesystem::path where =
      std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(folder.fd()), ec);
  return track(m_base.create_new_in(folder, name), where / name);
}

Result<void> FaultyFileSystem::rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::optional<int> fault = enter(FsCall::Rename)) return Error::from_errno(*fault);
  TRY(m_base.rename_no_replace(from, to));
  // Reached only when the real rename succeeded, so after a failure the record keeps the old path.
  renamed(from, to);
  return ok();
}

Result<void> FaultyFileSystem::rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::optional<int> fault = enter(FsCall::Rename)) return Error::from_errno(*fault);
  TRY(m_base.rename_replace(from, to));
  renamed(from, to);
  return ok();
}

Result<void> FaultyFileSystem::remove(const std::filesystem::path& path) {
  if (std::optional<int> fault = enter(FsCall::Remove)) return Error::from_errno(*fault);
  return m_base.remove(path);
}

Result<platform::FileStatus> FaultyFileSystem::status(const std::filesystem::path& path) {
  if (std::optional<int> fault = enter(FsCall::Status)) return Error::from_errno(*fault);
  return m_base.status(path);
}

Result<std::uint64_t> FaultyFileSystem::free_bytes(const std::filesystem::path& path) {
  if (std::optional<int> fault = enter(FsCall::FreeBytes)) return Error::from_errno(*fault);
  return m_base.free_bytes(path);
}

Result<void> FaultyFileSystem::sync_folder(const std::filesystem::path& folder) {
  if (std::optional<int> fault = enter(FsCall::SyncFolder)) return Error::from_errno(*fault);
  return m_base.sync_folder(folder);
}

DiskFault failing_call(FsCall call, std::uint64_t nth, int errnum) {
  // The arguments are captured by value, and nth counts from the moment the fault is applied to a
  // file system, not from its creation here.
  return [=](FaultyFileSystem& file_system) { file_system.fail_call(call, nth, errnum); };
}

DiskFault failing_writes_after(std::uint64_t bytes, int errnum) {
  return [=](FaultyFileSystem& file_system) { file_system.fail_writes_after(bytes, errnum); };
}

}  // namespace moor::testing

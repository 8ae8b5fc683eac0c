#include "moor-core/snapshot/inheritance_window.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "moor-core/base/thread_name.h"
#include "moor-core/crypto/encoding.h"
#include "moor-core/snapshot/hashing_progress_reader.h"
#include "moor-core/snapshot/snapshot_batches.h"

namespace moor::snapshot {
namespace {

// What one read into the window asks of a file at most, as the writer's.
constexpr std::size_t kPiece = 64 * 1024;
constexpr std::size_t kMaxThreads = 16;
// How long a thread with nothing to do watches for work, or the job's
// thread for the file it waits on, before it sleeps: long enough for the
// job's thread to open several files, so that a steady copy puts no thread
// to sleep (waking one costs the waker more than a small file's read).
constexpr auto kWatch = std::chrono::milliseconds(2);

// Whether `ready` came true within kWatch.
template <class Ready>
bool watch_until(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + kWatch;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    if (std::chrono::steady_clock::now() >= until) return false;
  }
}

}  // namespace

InheritanceWindow::InheritanceWindow(TarWriter& writer, Inheritance& inheritance, std::vector<FileRecord>& records,
                                     Checkpoint checkpoint, std::size_t bytes, std::size_t threads)
    : m_writer(writer),
      m_inheritance(inheritance),
      m_records(records),
      m_checkpoint(std::move(checkpoint)),
      m_capacity(std::max<std::size_t>(bytes, 1)),
      m_thread_count(threads > 0 ? threads
                                 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxThreads)),
      m_token(current_cancel_token()),
      m_language(current_ui_language()) {}

InheritanceWindow::~InheritanceWindow() {
  {
    MutexLock lock(m_mutex);
    m_stop = true;
  }
  m_has_work.notify_all();
  for (std::thread& thread : m_threads) thread.join();
}

void InheritanceWindow::start_threads() {
  {
    MutexLock lock(m_mutex);
    m_free.emplace(0, m_capacity);
  }
  m_threads.reserve(m_thread_count);
  for (std::size_t i = 0; i < m_thread_count; ++i) m_threads.emplace_back([this] { run(); });
}

Result<void> InheritanceWindow::add(const std::string& path, std::size_t record, const TarBlock& header,
                                    const ArchiveMember& candidate, std::uint64_t size,
                                    std::unique_ptr<SourceFileReader> reader, TransferHandle transfer,
                                    const Error& short_source) {
  if (size > m_capacity) return Error(ErrorKind::InvalidInput, "The file does not fit the window: " + path);
  if (m_data == nullptr) m_data = TRY(m_writer.take_spare_room(m_capacity)).data();
  if (m_threads.empty()) start_threads();
  const std::size_t offset = TRY(take_room(static_cast<std::size_t>(size)));
  auto file = std::make_unique<File>();
  file->path = path;
  file->record = record;
  file->header = header;
  file->candidate = &candidate;
  file->size = size;
  file->short_source = short_source;
  file->offset = offset;
  File* queued = file.get();
  if (reader->reads_on_any_thread()) {
    if (m_checkpoint) {
      if (auto passed = run_checkpoint(m_checkpoint); !passed) return copy_error(passed.error(), path);
    } else if (current_token_is_cancelled()) {
      return copy_error(cancelled_io_error(), path);
    }
    queued->reader = std::move(reader);
    queued->transfer.emplace(std::move(transfer));
  } else {
    HashingProgressReader counted(*reader, std::move(transfer));
    if (auto read = read_here(queued->offset, size, counted, short_source); !read) {
      return copy_error(read.error(), path);
    }
    if (auto finished = reader->finish(); !finished) return copy_error(finished.error(), path);
    complete_transfer(counted.transfer());
  }
  m_waiting.push_back(std::move(file));
  bool wake = false;
  {
    MutexLock lock(m_mutex);
    m_queue.push_back(queued);
    ++m_unclaimed;
    wake = m_asleep == m_threads.size();  // none awake to take it
  }
  if (wake) m_has_work.notify_one();
  return ok();
}

Result<std::size_t> InheritanceWindow::take_room(std::size_t size) {
  for (;;) {
    // Decided files give back the room of the changed ones.
    while (!m_waiting.empty() && m_waiting.front()->done) TRY(decide_oldest());
    // Counted before the room is looked at: a file done after that wakes
    // the wait below.
    const std::uint64_t seen = m_done_count.load();
    if (m_waiting.size() < kMaxFiles) {
      MutexLock lock(m_mutex);
      // The first run it fits in.
      for (auto run = m_free.begin(); run != m_free.end(); ++run) {
        if (run->second < size) continue;
        const auto [offset, free] = *run;
        m_free.erase(run);
        if (free > size) m_free.emplace(offset + size, free - size);
        return offset;
      }
    }
    if (m_waiting.empty() || m_waiting.front()->done) continue;
    // Some file is still read or hashed: the next one done may give room
    // back (or let the oldest be decided).
    wait_done([&] { return m_done_count.load() != seen; });
  }
}

void InheritanceWindow::give_back(std::size_t offset, std::size_t size) {
  if (size == 0) return;
  auto next = m_free.lower_bound(offset);
  if (next != m_free.end() && next->first == offset + size) {
    size += next->second;
    next = m_free.erase(next);
  }
  if (next != m_free.begin()) {
    auto previous = std::prev(next);
    if (previous->first + previous->second == offset) {
      previous->second += size;
      return;
    }
  }
  m_free.emplace_hint(next, offset, size);
}

Result<void> InheritanceWindow::read_here(std::size_t offset, std::uint64_t size, ByteSource& data,
                                          const Error& short_source) {
  std::uint64_t done = 0;
  while (done < size) {
    if (m_checkpoint) TRY(run_checkpoint(m_checkpoint));
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, kPiece));
    const std::size_t got = TRY(data.read(std::span(m_data + offset + done, want)));
    if (got == 0) return short_source;
    done += got;
  }
  return ok();
}

bool InheritanceWindow::try_claim() {
  std::size_t unclaimed = m_unclaimed.load(std::memory_order_relaxed);
  while (unclaimed > 0) {
    if (m_unclaimed.compare_exchange_weak(unclaimed, unclaimed - 1)) return true;
  }
  return false;
}

void InheritanceWindow::run() {
  set_thread_name(kThreadName);
  const UiLanguageScope language(m_language);
  crypto::Sha256 hasher;
  for (;;) {
    bool claimed = try_claim();
    if (!claimed) {
      bool watch = false;
      {
        MutexLock lock(m_mutex);
        watch = !m_stop;
        if (watch) ++m_watching;
      }
      if (watch) {
        (void)watch_until([&] {
          if (m_stop.load(std::memory_order_relaxed)) return true;
          claimed = m_unclaimed.load(std::memory_order_relaxed) > 0 && try_claim();
          return claimed;
        });
        MutexLock lock(m_mutex);
        --m_watching;
      }
    }
    if (!claimed) {
      MutexLock lock(m_mutex);
      if (m_stop) return;
      ++m_asleep;
      m_has_work.wait(m_mutex, [&]() REQUIRES(m_mutex) { return m_stop || m_unclaimed.load() > 0; });
      --m_asleep;
      if (m_stop) return;
      // More files than this thread and the watchers will take: one more
      // thread to work, woken before this one claims a file, so that no
      // file claimed waits for the wake-up.
      const bool wake = m_asleep > 0 && m_unclaimed.load() > m_watching + 1;
      lock.unlock();
      if (wake) m_has_work.notify_one();
      continue;
    }
    File* file = nullptr;
    {
      MutexLock lock(m_mutex);
      if (m_stop) return;
      file = m_queue.front();
      m_queue.pop_front();
    }
    try {
      read_and_hash(*file, hasher);
    } catch (const std::bad_alloc&) {
      file->failure = Error::from_errno(ENOMEM);
      hasher = crypto::Sha256();
    }
    bool wake = false;
    {
      MutexLock lock(m_mutex);
      if (file->unchanged) give_back(file->offset, static_cast<std::size_t>(file->size));
      ++m_done_count;
      // Last: from here on the job's thread may decide the file and drop it.
      file->done = true;
      if (m_job_waits) m_file_done.notify_one();
      // Holding no file now, this thread may pay for a wake-up where more
      // files wait than it and the watchers will take.
      wake = !m_stop && m_asleep > 0 && m_unclaimed.load() > m_watching + 1;
    }
    if (wake) m_has_work.notify_one();
  }
}

void InheritanceWindow::read_and_hash(File& file, crypto::Sha256& hasher) {
  std::byte* const data = m_data + file.offset;
  if (file.reader) {
    std::uint64_t done = 0;
    while (done < file.size) {
      if (m_token && m_token->is_cancelled()) {
        file.failure = Error::cancelled();
        break;
      }
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(file.size - done, kPiece));
      Result<std::size_t> got = file.reader->read(std::span(data + done, want));
      if (!got || *got == 0) {
        file.failure = got ? file.short_source : got.error();
        break;
      }
      // Hashed while the piece is still in this core's cache.
      hasher.update(as_text(std::span<const std::byte>(data + done, *got)));
      done += *got;
    }
    if (!file.failure) {
      if (Result<void> finished = file.reader->finish(); !finished) file.failure = finished.error();
    }
    file.reader.reset();  // its file closes now, not when it is decided
    if (file.failure) {
      hasher = crypto::Sha256();
      return;
    }
  } else {
    hasher.update(as_text(std::span<const std::byte>(data, static_cast<std::size_t>(file.size))));
  }
  file.digest = crypto::hex_encode(hasher.finish());
  file.unchanged = Inheritance::same_data(*file.candidate, file.digest);
}

void InheritanceWindow::wait_done(const std::function<bool()>& ready) {
  if (ready() || watch_until(ready)) return;
  MutexLock lock(m_mutex);
  if (ready()) return;
  m_job_waits = true;
  // Files no awake thread has come to (those awake may all be held up by
  // slow files): a sleeping thread takes them on.
  const bool wake = m_asleep > 0 && m_unclaimed.load() > 0;
  lock.unlock();
  if (wake) m_has_work.notify_one();
  lock.lock();
  m_file_done.wait(m_mutex, [&]() REQUIRES(m_mutex) { return ready(); });
  m_job_waits = false;
}

Result<void> InheritanceWindow::decide_oldest() {
  File& file = *m_waiting.front();
  wait_done([&] { return file.done.load(); });
  if (file.failure) return copy_error(*file.failure, file.path);
  if (file.transfer) {
    report_transfer_progress(*file.transfer, file.size);
    complete_transfer(*file.transfer);
  }
  if (file.unchanged) {
    m_inheritance.inherit(file.path, file.size);
  } else {
    // Hashed already: the writer only copies it.
    MemorySource data(as_text(std::span<const std::byte>(m_data + file.offset, file.size)));
    auto appended = m_writer.append(file_entry_name(file.path), file.header, file.size, data,
                                    source_shrank_error(file.path), {}, DataDigest::Skip);
    if (!appended) return copy_error(appended.error(), file.path);
    MutexLock lock(m_mutex);
    give_back(file.offset, static_cast<std::size_t>(file.size));
  }
  m_unfilled.emplace_back(file.record, std::move(file.digest));
  m_waiting.pop_front();
  fill_records();
  return ok();
}

void InheritanceWindow::fill_records() {
  while (!m_unfilled.empty() && m_unfilled.front().first < m_records.size()) {
    m_records[m_unfilled.front().first].sha256 = std::move(m_unfilled.front().second);
    m_unfilled.pop_front();
  }
}

Result<void> InheritanceWindow::settle() {
  while (!m_waiting.empty()) TRY(decide_oldest());
  fill_records();
  // Every file is decided, so all of the room is free: the writer has it
  // until the next file comes.
  if (m_data != nullptr) {
    m_writer.give_back_spare_room();
    m_data = nullptr;
  }
  return ok();
}

}  // namespace moor::snapshot

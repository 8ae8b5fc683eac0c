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

// The data of a waiting file, read back out of the ring (it may wrap).
class RingSource final : public ByteSource {
 public:
  RingSource(std::span<const std::byte> ring, std::size_t offset, std::uint64_t size)
      : m_ring(ring), m_offset(offset), m_left(size) {}
  Result<std::size_t> read(std::span<std::byte> buffer) override {
    const auto n =
        static_cast<std::size_t>(std::min<std::uint64_t>({buffer.size(), m_left, m_ring.size() - m_offset}));
    std::copy_n(m_ring.begin() + static_cast<std::ptrdiff_t>(m_offset), n, buffer.begin());
    m_offset = (m_offset + n) % m_ring.size();
    m_left -= n;
    return n;
  }

 private:
  std::span<const std::byte> m_ring;
  std::size_t m_offset;
  std::uint64_t m_left;
};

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
    m_stopping = true;
  }
  m_has_work.notify_all();
  for (std::thread& thread : m_threads) thread.join();
}

void InheritanceWindow::start_threads() {
  m_ring = std::make_unique_for_overwrite<std::byte[]>(m_capacity);
  m_threads.reserve(m_thread_count);
  for (std::size_t i = 0; i < m_thread_count; ++i) m_threads.emplace_back([this] { run(); });
}

Result<void> InheritanceWindow::add(const std::string& path, std::size_t record, const TarBlock& header,
                                    const ArchiveMember& candidate, std::uint64_t size,
                                    std::unique_ptr<SourceFileReader> reader, TransferHandle transfer,
                                    const Error& short_source) {
  if (size > m_capacity) return Error(ErrorKind::InvalidInput, "The file does not fit the window: " + path);
  if (m_capacity - m_used < size || m_waiting.size() >= kMaxFiles) {
    while (m_capacity - m_used < size || m_waiting.size() >= kMaxFiles) TRY(decide_oldest());
    // What else is done goes too, so that the next files find room without
    // waiting again at once.
    while (oldest_done()) TRY(decide_oldest());
  }
  if (!m_ring) start_threads();
  auto file = std::make_unique<File>();
  file->path = path;
  file->record = record;
  file->header = header;
  file->candidate = &candidate;
  file->size = size;
  file->offset = m_tail;
  file->short_source = short_source;
  if (reader->reads_on_any_thread()) {
    if (m_checkpoint) {
      if (auto passed = run_checkpoint(m_checkpoint); !passed) return copy_error(passed.error(), path);
    } else if (current_token_is_cancelled()) {
      return copy_error(cancelled_io_error(), path);
    }
    file->reader = std::move(reader);
    file->transfer.emplace(std::move(transfer));
  } else {
    HashingProgressReader counted(*reader, std::move(transfer));
    if (auto read = read_here(file->offset, size, counted, short_source); !read)
      return copy_error(read.error(), path);
    if (auto finished = reader->finish(); !finished) return copy_error(finished.error(), path);
    complete_transfer(counted.transfer());
  }
  const auto length = static_cast<std::size_t>(size);
  m_tail = (m_tail + length) % m_capacity;
  m_used += length;
  File* queued = file.get();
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

bool InheritanceWindow::oldest_done() {
  if (m_waiting.empty()) return false;
  MutexLock lock(m_mutex);
  return m_waiting.front()->done;
}

Result<void> InheritanceWindow::read_here(std::size_t offset, std::uint64_t size, ByteSource& data,
                                          const Error& short_source) {
  std::uint64_t done = 0;
  while (done < size) {
    if (m_checkpoint) TRY(run_checkpoint(m_checkpoint));
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>({size - done, kPiece, m_capacity - offset}));
    const std::size_t got = TRY(data.read(std::span(m_ring.get() + offset, want)));
    if (got == 0) return short_source;
    done += got;
    offset = (offset + got) % m_capacity;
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
  set_thread_name("quillmoor-digest");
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
          if (m_stopping.load(std::memory_order_relaxed)) return true;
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
      file->done = true;
      if (m_awaited == file) m_file_done.notify_one();
      // Holding no file now, this thread may pay for a wake-up where more
      // files wait than it and the watchers will take.
      wake = !m_stop && m_asleep > 0 && m_unclaimed.load() > m_watching + 1;
    }
    if (wake) m_has_work.notify_one();
  }
}

void InheritanceWindow::read_and_hash(File& file, crypto::Sha256& hasher) {
  auto hash = [&](std::size_t offset, std::size_t size) {
    hasher.update(as_text(std::span<const std::byte>(m_ring.get() + offset, size)));
  };
  if (file.reader) {
    std::uint64_t done = 0;
    std::size_t offset = file.offset;
    while (done < file.size) {
      if (m_token && m_token->is_cancelled()) {
        file.failure = Error::cancelled();
        break;
      }
      const auto want =
          static_cast<std::size_t>(std::min<std::uint64_t>({file.size - done, kPiece, m_capacity - offset}));
      Result<std::size_t> got = file.reader->read(std::span(m_ring.get() + offset, want));
      if (!got || *got == 0) {
        file.failure = got ? file.short_source : got.error();
        break;
      }
      // Hashed while the piece is still in this core's cache.
      hash(offset, *got);
      done += *got;
      offset = (offset + *got) % m_capacity;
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
    const auto size = static_cast<std::size_t>(file.size);
    const std::size_t first = std::min(size, m_capacity - file.offset);
    hash(file.offset, first);
    if (first < size) hash(0, size - first);
  }
  file.digest = hasher.finish();
}

Result<void> InheritanceWindow::decide_oldest() {
  File& file = *m_waiting.front();
  if (!file.done) watch_until([&] { return file.done.load(); });
  {
    MutexLock lock(m_mutex);
    if (!file.done) {
      m_awaited = &file;
      const bool wake = m_asleep == m_threads.size();
      lock.unlock();
      if (wake) m_has_work.notify_one();
      lock.lock();
      m_file_done.wait(m_mutex, [&]() REQUIRES(m_mutex) { return file.done.load(); });
      m_awaited = nullptr;
    }
  }
  if (file.failure) return copy_error(*file.failure, file.path);
  if (file.transfer) {
    report_transfer_progress(*file.transfer, file.size);
    complete_transfer(*file.transfer);
  }
  std::string digest = crypto::hex_encode(file.digest);
  if (Inheritance::same_data(*file.candidate, digest)) {
    m_inheritance.inherit(file.path, file.size);
  } else {
    // Hashed already: the writer only copies it.
    RingSource data(std::span(m_ring.get(), m_capacity), file.offset, file.size);
    auto appended = m_writer.append(file_entry_name(file.path), file.header, file.size, data,
                                    source_shrank_error(file.path), {}, DataDigest::Skip);
    if (!appended) return copy_error(appended.error(), file.path);
  }
  m_unfilled.emplace_back(file.record, std::move(digest));
  m_used -= static_cast<std::size_t>(file.size);
  m_waiting.pop_front();
  if (m_waiting.empty()) m_tail = 0;  // the next file starts whole at the ring's start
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
  return ok();
}

}  // namespace moor::snapshot

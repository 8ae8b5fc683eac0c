#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "moor-core/base/mutex.h"
#include "moor-core/base/result.h"
#include "moor-core/base/ui_language.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/crypto/sha256.h"
#include "moor-core/records/manifest.h"
#include "moor-core/snapshot/byte_stream.h"
#include "moor-core/snapshot/inheritance.h"
#include "moor-core/snapshot/snapshot_source.h"
#include "moor-core/snapshot/tar_header.h"
#include "moor-core/snapshot/tar_writer.h"
#include "moor-core/transfer/transfer_handle.h"

namespace moor::snapshot {

// The copy of an incremental archive, where most files are usually found
// unchanged: a candidate file (Inheritance::candidate) is read whole into a
// window and hashed there on the window's threads, while the job's thread
// opens the next files; the decision on each (inherited, or appended to the
// archive from the window with the digest already known) is made in file
// order once its digest is in. A file whose reader reads on any thread is
// read on the window's threads too, so the copy of a local folder reads and
// hashes on as many threads as the machine has; any other is read here, by
// the job's thread. Either way every byte of the source is read once and
// hashed once, and the archive's entries keep the order of the files. A file
// too large for the window waits for no other: the caller settles the window
// and copies it as a whole. The writer, the inheritance and the records
// outlive this. Job thread only; the destructor lets the window's threads
// end the file each has in hand (the rest are dropped unread) and joins them.
class InheritanceWindow {
 public:
  // The name of the window's threads (cut to 15 bytes where it shows), apart
  // from the writer's digest threads: which threads read a file is seen.
  static constexpr std::string_view kThreadName = "quillmoor-window";

  // The bytes of file data the window holds at most: enough files of 100 KiB
  // or so in flight for 16 threads to hash some while the job's thread
  // decides and opens others. It is the writer's spare room (give the writer
  // that much): the window has it while it holds files, the writer keeps
  // more blocks in flight in it while the window is empty, as it is when
  // new or changed files that it does not hold are written.
  static constexpr std::size_t kDefaultBytes = 3 * 1024 * 1024;
  // The files in the window at most, whatever their size: each waiting one
  // may keep its file open.
  static constexpr std::size_t kMaxFiles = 256;

  // `records`: the manifest's files, into which each decided file's digest
  // goes. `checkpoint` runs before every piece of a file the job's thread
  // reads into the window, and once before a file is handed to the window's
  // threads (empty: none beyond the reads' own tests of the cancel token).
  // At most `threads` threads (0: one per core).
  InheritanceWindow(TarWriter& writer, Inheritance& inheritance, std::vector<FileRecord>& records,
                    Checkpoint checkpoint = {}, std::size_t bytes = kDefaultBytes, std::size_t threads = 0);
  ~InheritanceWindow();
  InheritanceWindow(const InheritanceWindow&) = delete;
  InheritanceWindow& operator=(const InheritanceWindow&) = delete;

  [[nodiscard]] Inheritance& inheritance() { return m_inheritance; }

  // Whether a candidate of `size` bytes goes through the window (a quarter
  // of it at most, so that others still fit beside it).
  [[nodiscard]] bool holds(std::uint64_t size) const { return size <= m_capacity / 4; }

  // A candidate file that the window holds, opened: exactly `size` bytes of
  // `reader` go into the window (where it is full, once files done give
  // their room back or are decided, the earliest first), read and then
  // finished by the reader, with `transfer`
  // counting them (completed once they are all read). Its decision comes
  // later: records[record] gets its digest, and unless `candidate` holds the
  // same data the entry `header` (made for `path`) with the data is appended
  // to the archive. Failures, here or, for a file read on the window's
  // threads, when it is decided: `short_source` when the data ends early,
  // the errors of the reader and of the checkpoint, the cancellation (as
  // copy_error tells them for `path`); here also the errors of deciding
  // earlier files (as settle()) and the writer's error of taking back its
  // spare room (TarWriter::take_spare_room). The copy is then over.
  Result<void> add(const std::string& path, std::size_t record, const TarBlock& header,
                   const ArchiveMember& candidate, std::uint64_t size, std::unique_ptr<SourceFileReader> reader,
                   TransferHandle transfer, const Error& short_source);

  // Decides every file in the window, in file order. Called before any other
  // entry goes into the archive and when the copy ends (the records of every
  // file added must be there by then). Failure: the first error of reading
  // a file on the window's threads (as add); the writer's error of appending
  // a changed file, with "Could not copy " + its path. Afterwards the
  // writer has its spare room again.
  Result<void> settle();

 private:
  struct File {
    std::string path;
    std::size_t record = 0;
    TarBlock header{};
    const ArchiveMember* candidate = nullptr;
    std::uint64_t size = 0;
    std::size_t offset = 0;  // in the window
    // Read by the window's thread that takes the file; null: already read.
    std::unique_ptr<SourceFileReader> reader;
    Error short_source{std::string()};
    // Of a file read on the window's threads: completed when it is decided,
    // on the job's thread (a transfer stays with the thread that started it).
    std::optional<TransferHandle> transfer;
    // Written by the thread that took the file before it sets `done` under
    // m_mutex; read by the job's thread once it saw `done`.
    std::atomic<bool> done = false;
    std::optional<Error> failure;
    std::string digest;  // lower-case hexadecimal
    // The base holds the same data: its room in the window was given back
    // as soon as it was hashed.
    bool unchanged = false;
  };

  // Where a file of `size` bytes goes: the first free run it fits in, once
  // there is one (deciding the files done meanwhile). Failure: as settle().
  Result<std::size_t> take_room(std::size_t size);
  void give_back(std::size_t offset, std::size_t size) REQUIRES(m_mutex);
  Result<void> read_here(std::size_t offset, std::uint64_t size, ByteSource& data, const Error& short_source);
  void start_threads();
  void run();
  bool try_claim();
  void read_and_hash(File& file, crypto::Sha256& hasher);
  void wait_done(const std::function<bool()>& ready);
  Result<void> decide_oldest();
  void fill_records();

  TarWriter& m_writer;
  Inheritance& m_inheritance;
  std::vector<FileRecord>& m_records;
  Checkpoint m_checkpoint;
  std::size_t m_capacity;
  std::size_t m_thread_count;
  // The job's: a Stop ends the reads on the window's threads too, and their
  // errors are told in the job's language.
  CancelTokenPtr m_token;
  UiLanguage m_language;
  // The file data: the writer's spare room, taken when a file comes and
  // given back when every file was decided (null meanwhile). Each file has
  // a run of it, given back as soon as the file is found unchanged (most
  // are), else once it is decided: so a file that takes long to read holds
  // up no other's room. A file's bytes belong to the thread that reads or
  // hashes it until it is done. Its free runs are m_free (all of it while
  // the writer has it).
  std::byte* m_data = nullptr;
  // In file order; the window's threads hold pointers to those not done.
  std::deque<std::unique_ptr<File>> m_waiting;
  // Decided digests whose record is not there yet (a batch's records are
  // added together): (record, lower-case hexadecimal digest).
  std::deque<std::pair<std::size_t, std::string>> m_unfilled;

  // Waking a sleeping thread costs the waker about as much as reading a
  // small file (far more on a virtual machine), so the job's thread, which
  // opens every file, leaves that to the window's threads: a thread with
  // nothing to do watches the queue a while before it sleeps, a thread that
  // holds no file wakes a sleeping one while more files wait than the
  // watchers will take, and a thread that finishes a file takes the next
  // without sleeping. The job's thread wakes one only when none is awake,
  // and, when it must wait for a file or for room, watches the files done
  // a while before it sleeps until the next is.
  Mutex m_mutex;
  CondVar m_has_work;                                             // a file was queued, or stop
  CondVar m_file_done;                                            // m_done_count grew while m_job_waits
  std::deque<File*> m_queue GUARDED_BY(m_mutex);                  // not yet taken, oldest first
  std::map<std::size_t, std::size_t> m_free GUARDED_BY(m_mutex);  // offset -> size, none adjoining
  std::size_t m_asleep GUARDED_BY(m_mutex) = 0;                   // on m_has_work
  std::size_t m_watching GUARDED_BY(m_mutex) = 0;                 // watching the queue
  bool m_job_waits GUARDED_BY(m_mutex) = false;                   // on m_file_done
  // Files done so far: what the job's thread watches while it waits.
  std::atomic<std::uint64_t> m_done_count = 0;
  // The files queued that no thread has claimed yet: a thread claims one
  // (try_claim) before it takes the lock to take it off the queue, so that
  // the watchers do not all run for the lock whenever a file comes. Raised
  // under the lock.
  std::atomic<std::size_t> m_unclaimed = 0;
  // Set under the lock (so that no sleeper misses it); read without it by
  // the watchers.
  std::atomic<bool> m_stop = false;
  std::vector<std::thread> m_threads;
};

}  // namespace moor::snapshot

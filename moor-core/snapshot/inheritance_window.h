#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/crypto/sha256.h"
#include "moor-core/records/manifest.h"
#include "moor-core/snapshot/byte_stream.h"
#include "moor-core/snapshot/digest_threads.h"
#include "moor-core/snapshot/inheritance.h"
#include "moor-core/snapshot/tar_header.h"
#include "moor-core/snapshot/tar_writer.h"

namespace moor::snapshot {

// The copy of an incremental archive, where most files are usually found
// unchanged: a candidate file (Inheritance::candidate) is read whole into a
// window and hashed there on digest threads, while the job's thread reads
// the next files; the decision on each (inherited, or appended to the
// archive from the window with the digest already known) is made in file
// order once its digest is in. So every byte of the source is read once and
// hashed once, on as many threads as the machine has, and the archive's
// entries keep the order of the files. A file too large for the window
// waits for no other: the caller settles the window and copies it as a
// whole. The writer, the inheritance and the records outlive this. Job
// thread only; the destructor lets the digest threads finish what was
// handed to them (at most the window) and joins them.
class InheritanceWindow {
 public:
  // The bytes of file data the window holds at most: the room of the writer
  // blocks an incremental copy does without (it writes little), and enough
  // files of up to 100 KiB or so in flight to keep 16 threads hashing.
  static constexpr std::size_t kDefaultBytes = 2 * 1024 * 1024;

  // `records`: the manifest's files, into which each decided file's digest
  // goes. `checkpoint` runs before every piece of a file read into the
  // window (empty: none beyond the reads' own). At most `threads` digest
  // threads (0: one per core).
  InheritanceWindow(TarWriter& writer, Inheritance& inheritance, std::vector<FileRecord>& records,
                    Checkpoint checkpoint = {}, std::size_t bytes = kDefaultBytes, std::size_t threads = 0);
  ~InheritanceWindow();
  InheritanceWindow(const InheritanceWindow&) = delete;
  InheritanceWindow& operator=(const InheritanceWindow&) = delete;

  [[nodiscard]] Inheritance& inheritance() { return m_inheritance; }

  // Whether a candidate of `size` bytes goes through the window (a quarter
  // of it at most, so that others still fit beside it).
  [[nodiscard]] bool holds(std::uint64_t size) const { return size <= m_capacity / 4; }

  // A candidate file that the window holds: reads exactly `size` bytes of
  // `data` into the window (the earliest files are decided first where it
  // is full) and hands them to the digest threads. Its decision comes later:
  // records[record] gets its digest, and unless `candidate` holds the same
  // data the entry `header` (made for `path`) with the data is appended to
  // the archive. Failures: `short_source` when the data ends early, the
  // errors of `data` and of the checkpoint (as copy_error tells them for
  // `path`), the errors of deciding earlier files (as settle()); the copy is
  // then over.
  Result<void> add(const std::string& path, std::size_t record, const TarBlock& header,
                   const ArchiveMember& candidate, std::uint64_t size, ByteSource& data, const Error& short_source);

  // Decides every file in the window, in file order. Called before any other
  // entry goes into the archive and when the copy ends (the records of every
  // file added must be there by then). Failure: the writer's error of
  // appending a changed file, with "Could not copy " + its path.
  Result<void> settle();

 private:
  struct Waiting {
    std::string path;
    std::size_t record = 0;
    TarBlock header{};
    const ArchiveMember* candidate = nullptr;
    std::uint64_t size = 0;
    std::size_t offset = 0;  // in the ring
    std::uint64_t ticket = 0;
  };

  Result<void> read_into(std::size_t offset, std::uint64_t size, ByteSource& data, const Error& short_source);
  Result<void> decide_oldest();
  void fill_records();

  TarWriter& m_writer;
  Inheritance& m_inheritance;
  std::vector<FileRecord>& m_records;
  Checkpoint m_checkpoint;
  std::size_t m_capacity;
  std::size_t m_threads;
  // The ring of file data, made when the first file comes (a job that finds
  // no candidate costs nothing); files follow each other in it, one may wrap
  // around its end.
  std::unique_ptr<std::byte[]> m_ring;
  std::size_t m_tail = 0;  // where the next file's data goes
  std::size_t m_used = 0;  // bytes of the files waiting
  std::deque<Waiting> m_waiting;
  // Decided digests whose record is not there yet (a batch's records are
  // added together): (record, lower-case hexadecimal digest).
  std::deque<std::pair<std::size_t, std::string>> m_unfilled;
  std::unique_ptr<DigestThreads> m_digests;  // last: stopped before the ring goes
};

}  // namespace moor::snapshot

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/crypto/sha256.h"
#include "moor-core/snapshot/byte_stream.h"
#include "moor-core/snapshot/digest_threads.h"
#include "moor-core/snapshot/tar_header.h"
#include "moor-core/snapshot/written_paths.h"

namespace moor::snapshot {

// Told after every block of file data that went into the archive: the bytes
// of this entry written so far. The transfer-progress events hang here.
using DataObserver = std::function<void(std::uint64_t entry_bytes_done)>;

// Whether the writer hashes an entry's data itself. A caller whose data
// already passes a hashing stage (a lane computes its own digest) skips
// it, so that every byte is hashed once. ComputeNow hashes on the calling
// thread even beside the digest threads, so that the digest comes back from the
// append: for a caller that decides on it at once (whether to keep the entry).
enum class DataDigest : std::uint8_t { Compute, Skip, ComputeNow };

// Where the writer hashes: on the calling thread, each digest ready when its
// append returns; or on digest threads of its own, overlapping the reading
// and writing, the digests given by take_digests().
enum class DigestTiming : bool { Inline, Background };

// Blocks of 1 MiB a writer with background digests keeps in flight between
// its writing and its digest threads (at least 1).
inline constexpr std::size_t kTarWriterBlocks = 4;

// What one appended entry left behind.
struct AppendedEntry {
  std::string sha256;  // lower-case hexadecimal digest; empty with DataDigest::Skip or DigestTiming::Background
  std::uint64_t data_offset;  // where the data starts in the archive stream
};

// Writes a GNU TAR stream of regular files into a sink, streaming: data is
// read once in pieces of 64 KiB straight into 1 MiB blocks, hashed and
// written once; the sink sees whole blocks (the last one when the archive is
// finished or the digests are taken). Owned and used by one thread (the
// job's thread). After any failure the archive is broken and every further
// call fails with the same error. The sink is not owned and must outlive the
// writer; it holds every byte only after finish().
class TarWriter {
 public:
  // The checkpoint runs before every piece of file data; its error ends the
  // append (cancellation between blocks). Without one, the thread's current
  // cancel token is tested and a cancellation is reported in its I/O form
  // (kind Other carrying Cancelled), as every writer of the system does.
  // With DigestTiming::Background the digest threads run while the writer
  // lives, with `blocks` blocks in flight, and as many more as whole MiB of
  // its spare room (`spare_bytes`, made now) while it has that room.
  explicit TarWriter(ByteSink& sink, Checkpoint checkpoint = {}, DigestTiming timing = DigestTiming::Inline,
                     std::size_t blocks = kTarWriterBlocks, std::size_t spare_bytes = 0);
  ~TarWriter();
  TarWriter(const TarWriter&) = delete;
  TarWriter& operator=(const TarWriter&) = delete;

  // Appends the entry `name` with the given header (made by make_file_header
  // for this name; the caller may have changed its mtime) and exactly
  // `size` bytes read from source: a long-name entry first when the name is
  // longer than 100 bytes. Reads at most `size` bytes; a source that ends
  // earlier fails with short_source_error (the archive is then broken).
  // Errors of the source, the sink and the checkpoint are returned unchanged.
  Result<AppendedEntry> append(std::string_view name, const TarBlock& header, std::uint64_t size, ByteSource& source,
                               const Error& short_source_error, const DataObserver& observer = {},
                               DataDigest digest = DataDigest::Compute);

  // Appends an entry whose data is held in memory (manifest.json).
  Result<AppendedEntry> append_bytes(std::string_view name, std::uint64_t mtime, std::string_view data);

  // Writes the end marker (two zero blocks) and passes everything held on
  // to the sink. Nothing may follow.
  Result<void> finish();

  // Passes the bytes held so far on to the sink. Failure: the writer's
  // broken state, the sink's error (the archive is then broken).
  Result<void> flush();

  // With DigestTiming::Background: the digests of the entries appended with
  // DataDigest::Compute since the last call (32 raw bytes each), in append
  // order, once all of them were hashed (the blocks held are passed on to
  // the sink first). Inline: always empty. Failure: the writer's broken
  // state, the sink's error.
  Result<std::vector<crypto::Sha256Digest>> take_digests();

  // Bytes of the archive stream so far (held or passed on to the sink).
  [[nodiscard]] std::uint64_t position() const { return m_position; }

  // Takes back every entry appended since position() was `position` (taken
  // between appends): the stream goes on from there. The entries taken back
  // must have been appended with DataDigest::Skip or ComputeNow (the digest
  // thread never saw them). Bytes still held are simply dropped; bytes the
  // sink already has are cut off with ByteSink::truncate. Failure: the
  // writer's broken state, the sink's error (the archive is then broken).
  Result<void> rollback(std::uint64_t position);

  // Lends the caller the writer's spare room, `bytes` long (made now when
  // the writer was given none; at most the size it was given): the writer
  // passes on what a block of it holds, waits until the digest threads are
  // done with it, and then keeps to its own blocks until the room is given
  // back. The room stays the writer's: valid while the writer lives. Taken
  // between appends. Failure: the writer's broken state, the sink's error
  // (the archive is then broken), a request larger than the room.
  Result<std::span<std::byte>> take_spare_room(std::size_t bytes);

  // Gives the room back: with DigestTiming::Background its whole MiB are
  // blocks again. The caller no longer touches it.
  void give_back_spare_room();

 private:
  struct Block;

  Result<void> write(std::span<const std::byte> data);
  Result<void> write_zeros(std::size_t count);
  Result<void> check_usable() const;
  Result<AppendedEntry> append_unchecked(std::string_view name, const TarBlock& header, std::uint64_t size,
                                         ByteSource& source, const Error& short_source_error,
                                         const DataObserver& observer, DataDigest digest);
  // Passes the current block on (sink, then the digest threads) and moves to the
  // next one once the digest threads are done with it.
  Result<void> flush_block();
  void add_piece(std::size_t offset, std::size_t size, bool ends_entry);

  ByteSink& m_sink;
  Checkpoint m_checkpoint;
  std::vector<Block> m_blocks;  // its own first, then those of the spare room while it has it
  std::size_t m_own_blocks = 1;
  std::size_t m_current = 0;
  std::unique_ptr<std::byte[]> m_spare;
  std::size_t m_spare_bytes = 0;
  crypto::Sha256 m_inline_hasher;
  std::uint64_t m_position = 0;
  std::optional<Error> m_broken;
  bool m_finished = false;
  std::unique_ptr<DigestThreads> m_digests;  // last: stopped before the blocks go
};

// "files/" + archive path: the entry name of an archived file.
[[nodiscard]] std::string file_entry_name(std::string_view archive_path);

// The header of the archived file `archive_path` (entry name "files/" + path):
// fails with "A file name is longer than 255 bytes and could not be restored
// on this system: <path>. ..." (the thread's language) when a component of
// the path is longer than 255 bytes, which no file system here holds; with
// "Duplicate filename: " + path when the path was written to this archive
// before; otherwise records it in `written`.
Result<TarBlock> make_tar_file_header(std::uint64_t size, std::uint64_t mtime, std::string_view archive_path,
                                      WrittenPaths& written);

}  // namespace moor::snapshot

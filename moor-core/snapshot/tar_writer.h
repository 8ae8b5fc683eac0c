#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "moor-core/base/result.h"
#include "moor-core/snapshot/byte_stream.h"
#include "moor-core/snapshot/tar_header.h"

namespace moor::snapshot {

// Told after every block of file data that went into the archive: the bytes
// of this entry written so far. The transfer-progress events hang here.
using DataObserver = std::function<void(std::uint64_t entry_bytes_done)>;

// Whether the writer hashes an entry's data itself. A caller whose data
// already passes a hashing stage (a lane, the HashingProgressReader) skips
// it, so that every byte is hashed once.
enum class DataDigest : bool { Compute, Skip };

// What one appended entry left behind.
struct AppendedEntry {
  std::string sha256;         // lower-case hexadecimal digest of the data; empty with DataDigest::Skip
  std::uint64_t data_offset;  // where the data starts in the archive stream
};

// Writes a GNU TAR stream of regular files into a sink, streaming: data is
// read once, hashed while it passes and written once, in pieces of 64 KiB.
// Owned and used by one thread (the job's thread). After any failure the
// archive is broken and every further call fails with the same error. The
// sink is not owned and must outlive the writer.
class TarWriter {
 public:
  // The checkpoint runs before every piece of file data; its error ends the
  // append (cancellation between blocks). Without one, the thread's current
  // cancel token is tested and a cancellation is reported in its I/O form
  // (kind Other carrying Cancelled), as every writer of the system does.
  explicit TarWriter(ByteSink& sink, Checkpoint checkpoint = {});

  // Appends the entry `name` with the given header (made by make_file_header
  // for this name; the caller may have changed its mtime) and exactly
  // `size` bytes read from source: a long-name entry first when the name is
  // longer than 100 bytes. Reads at most `size` bytes; a source that ends
  // earlier fails with short_source_error (the archive is then broken).
  // Errors of the source, the sink and the checkpoint are returned unchanged.
  Result<AppendedEntry> append(std::string_view name, const TarBlock& header, std::uint64_t size,
                               ByteSource& source, const Error& short_source_error,
                               const DataObserver& observer = {}, DataDigest digest = DataDigest::Compute);

  // Appends an entry whose data is held in memory (manifest.json).
  Result<AppendedEntry> append_bytes(std::string_view name, std::uint64_t mtime,
                                     std::string_view data);

  // Writes the end marker (two zero blocks). Nothing may follow.
  Result<void> finish();

  // Bytes written into the sink so far.
  [[nodiscard]] std::uint64_t position() const { return m_position; }

 private:
  Result<void> write(std::span<const std::byte> data);
  Result<void> write_zeros(std::size_t count);
  Result<void> check_usable() const;
  Result<AppendedEntry> append_unchecked(std::string_view name, const TarBlock& header,
                                         std::uint64_t size, ByteSource& source,
                                         const Error& short_source_error,
                                         const DataObserver& observer, DataDigest digest);

  ByteSink& m_sink;
  Checkpoint m_checkpoint;
  std::uint64_t m_position = 0;
  std::optional<Error> m_broken;
  bool m_finished = false;
};

// "files/" + archive path: the entry name of an archived file.
[[nodiscard]] std::string file_entry_name(std::string_view archive_path);

// The archive paths already written to one archive.
using WrittenPaths = std::unordered_set<std::string>;

// The header of the archived file `archive_path` (entry name "files/" + path):
// fails with "Duplicate filename: " + path when the path was written to this
// archive before; otherwise records it in `written`.
Result<TarBlock> make_tar_file_header(std::uint64_t size, std::uint64_t mtime,
                                      std::string_view archive_path, WrittenPaths& written);

}  // namespace moor::snapshot

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "moor-core/base/result.h"
#include "moor-core/snapshot/byte_stream.h"
#include "moor-core/snapshot/tar_header.h"

namespace moor::snapshot {

// One raw entry: its header fields and where its data starts in the stream.
// GNU long names are not resolved here: an 'L' entry is an entry like any other.
struct TarEntry {
  TarHeaderView header;
  std::uint64_t data_offset = 0;
};

// Reads a TAR stream entry by entry, strictly forward: no seeking, so it
// works on a decrypting stream as well as on a file. Used by one thread; the
// source is not owned and must outlive the reader. Errors of the source are
// returned unchanged; the reader's own errors have kind InvalidData.
class TarReader {
 public:
  explicit TarReader(ByteSource& source) : m_source(source) {}

  // The next entry, after skipping what is left of the current entry's data
  // and its padding, which must be zero bytes ("Invalid padding after
  // archive entry data"). None at the end of the entries: a zero block (which is
  // consumed) or the end of the stream exactly at a block boundary. Fails
  // with "Unexpected end of archive inside a header", "Unexpected end of
  // archive while skipping entry data" or a header error (tar_header.h).
  Result<std::optional<TarEntry>> next();

  // Reads the current entry's data; 0 when all of it was read or when the
  // stream ended early (the caller compares the count with the size).
  Result<std::size_t> read_data(std::span<std::byte> buffer);

  // After next() gave none: reads whatever follows in the stream.
  Result<std::size_t> read_rest(std::span<std::byte> buffer);

  // Bytes consumed from the stream so far.
  [[nodiscard]] std::uint64_t position() const { return m_position; }

 private:
  Result<std::size_t> read_source(std::span<std::byte> buffer);
  Result<void> skip(std::uint64_t count);
  Result<void> skip_padding();

  ByteSource& m_source;
  std::uint64_t m_position = 0;
  std::uint64_t m_data_left = 0;     // unread data of the current entry
  std::uint64_t m_padding_left = 0;  // padding after it
  bool m_at_end = false;
};

// The header name of the first raw entry of a TAR stream, or none when the
// stream has no entry. Errors as TarReader::next.
Result<std::optional<std::string>> first_raw_entry_name(ByteSource& source);

}  // namespace moor::snapshot

/*
 * Walks a TAR stream from front to back, one entry at a time. next() first passes over whatever is
 * left of the previous entry, then parses a header; read_data hands out the data of the entry that
 * next() returned last. m_data_left and m_padding_left carry the state between these calls, and
 * m_position counts the bytes taken from the source. read_rest works only once next() has reported
 * the end.
 */
#include "moor-core/snapshot/tar_reader.h"

#include <algorithm>
#include <array>

namespace moor::snapshot {

Result<std::size_t> TarReader::read_source(std::span<std::byte> buffer) {
  const std::size_t got = TRY(m_source.read(buffer));
  m_position += got;
  return got;
}

Result<void> TarReader::skip(std::uint64_t count) {
  if (count == 0) return ok();
  const std::uint64_t skipped = TRY(m_source.skip(count));
  m_position += skipped;
  if (skipped < count) {
    return Error(ErrorKind::InvalidData, "Unexpected end of archive while skipping entry data");
  }
  return ok();
}

Result<void> TarReader::skip_padding() {
  std::array<std::byte, kTarBlockSize> scratch;
  // tar_padding gives at most 511, so the padding fits into scratch.
  const auto want = static_cast<std::size_t>(m_padding_left);
  m_padding_left = 0;
  if (want == 0) return ok();
  const std::size_t got = TRY(read_full(m_source, std::span(scratch).first(want)));
  m_position += got;
  if (got < want) return Error(ErrorKind::InvalidData, "Unexpected end of archive while skipping entry data");
  if (!is_zero_block(std::span(scratch).first(want))) {
    return Error(ErrorKind::InvalidData, "Invalid padding after archive entry data");
  }
  return ok();
}

Result<std::optional<TarEntry>> TarReader::next() {
  if (m_at_end) return std::optional<TarEntry>();
  TRY(skip(m_data_left));
  m_data_left = 0;
  TRY(skip_padding());
  TarBlock block;
  const std::size_t got = TRY(read_full(m_source, block));
  m_position += got;
  // A source that stops exactly between entries counts as a normal end, even without zero blocks;
  // a partial header is an error.
  if (got == 0) {
    m_at_end = true;
    return std::optional<TarEntry>();
  }
  if (got < block.size()) {
    return Error(ErrorKind::InvalidData, "Unexpected end of archive inside a header");
  }
  // The first zero block ends the entries. Whatever follows it, such as a second zero block, is
  // left for read_rest.
  if (is_zero_block(block)) {
    m_at_end = true;
    return std::optional<TarEntry>();
  }
  // m_position is already past the header here, so the entry records where its data begins.
  TarEntry entry{TRY(parse_tar_header(block)), m_position};
  m_data_left = entry.header.size;
  // For 600 bytes of data this is 424, which fills the second block.
  m_padding_left = tar_padding(entry.header.size);
  return std::optional<TarEntry>(std::move(entry));
}

Result<std::size_t> TarReader::read_data(std::span<std::byte> buffer) {
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), m_data_left));
  if (want == 0) return std::size_t{0};
  // May return less than asked; m_data_left keeps what is still due, and next() skips that much.
  const std::size_t got = TRY(read_source(buffer.first(want)));
  m_data_left -= got;
  return got;
}

Result<std::size_t> TarReader::read_rest(std::span<std::byte> buffer) {
  if (!m_at_end) return Error(ErrorKind::InvalidInput, "The TAR entries were not read to the end");
  return read_source(buffer);
}

// Long names are not resolved: if the archive starts with a long-name entry, the result is
// "././@LongLink". An empty source or a leading zero block gives no name. The source is left just
// behind the first header.
Result<std::optional<std::string>> first_raw_entry_name(ByteSource& source) {
  TarReader reader(source);
  auto entry = TRY(reader.next());
  if (!entry) return std::optional<std::string>();
  return std::optional<std::string>(std::move(entry->header.name));
}

}  // namespace moor::snapshot

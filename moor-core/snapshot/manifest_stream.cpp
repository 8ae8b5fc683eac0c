/*
 * Produces the manifest text in order: head, records with commas between them, tail. Opening
 * encodes every record once just to add up the length, and reading encodes each again when its
 * turn comes. That is why the records must stay unchanged in between: the announced size would no
 * longer match the bytes.
 */
#include "moor-core/snapshot/manifest_stream.h"

#include <algorithm>
#include <cstring>

#include "moor-core/texts/archive_texts.h"

namespace moor::snapshot {

Result<ManifestStream> ManifestStream::open(Manifest& manifest) {
  ManifestFrame frame = TRY(encode_manifest_frame(manifest));
  std::uint64_t size = frame.head.size() + frame.tail.size();
  for (const FileRecord& record : manifest.files) {
    size += TRY(encode_file_record(record)).size();
    if (size > kManifestMaxBytes) return Error(texts::kManifestTooLarge);
  }
  // Three records take two commas; without the check, zero records would wrap around.
  if (!manifest.files.empty()) size += manifest.files.size() - 1;  // the commas
  if (size > kManifestMaxBytes) return Error(texts::kManifestTooLarge);
  return ManifestStream(std::move(frame), manifest.files, size);
}

Result<bool> ManifestStream::next_piece() {
  const std::size_t files = m_files->size();
  m_used = 0;
  m_piece.clear();
  if (m_stage == 0) {
    m_piece = m_frame.head;
  } else if (m_stage <= files) {
    if (m_stage > 1) m_piece.push_back(',');
    m_piece += TRY(encode_file_record((*m_files)[m_stage - 1]));
  } else if (m_stage == files + 1) {
    m_piece = m_frame.tail;
  } else {
    return false;
  }
  ++m_stage;
  return true;
}

Result<std::size_t> ManifestStream::read(std::span<std::byte> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    // A new piece is made only when the last is used up, so small buffers can split a record.
    if (m_used == m_piece.size() && !TRY(next_piece())) break;
    const std::size_t n = std::min(buffer.size() - done, m_piece.size() - m_used);
    std::memcpy(buffer.data() + done, m_piece.data() + m_used, n);
    m_used += n;
    done += n;
  }
  return done;
}

}  // namespace moor::snapshot

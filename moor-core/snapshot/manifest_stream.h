#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/records/manifest.h"
#include "moor-core/snapshot/byte_stream.h"

namespace moor::snapshot {

// The bytes of manifest.json made piece by piece as they are read
// (encode_manifest_frame), so that the text of a large manifest is never
// held whole: a few hundred bytes beside the manifest itself. The manifest's
// files must not change while the stream lives. One thread at a time.
class ManifestStream final : public ByteSource {
 public:
  // Encodes the frame and measures the whole text. Failure: kind Json for a
  // text that is not UTF-8; "Manifest too large" (the thread's language)
  // past kManifestMaxBytes.
  static Result<ManifestStream> open(Manifest& manifest);

  // The length of the whole text.
  [[nodiscard]] std::uint64_t size() const { return m_size; }
  // Failure: the encoding error of a record.
  Result<std::size_t> read(std::span<std::byte> buffer) override;

 private:
  ManifestStream(ManifestFrame frame, const std::vector<FileRecord>& files, std::uint64_t size)
      : m_frame(std::move(frame)), m_files(&files), m_size(size) {}
  // Makes the next piece; false at the end.
  Result<bool> next_piece();

  ManifestFrame m_frame;
  const std::vector<FileRecord>* m_files;
  std::uint64_t m_size;
  std::size_t m_stage = 0;  // 0: head; 1 + i: record i; 1 + files: tail; after: done
  std::string m_piece;
  std::size_t m_used = 0;
};

}  // namespace moor::snapshot

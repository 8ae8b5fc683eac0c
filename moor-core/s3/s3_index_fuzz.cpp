// libFuzzer target: the S3 index check of the archive reader over any index
// text. The snapshot's files are fixed: two stored objects (one of them a
// version) and the index itself, whose record follows the input so that the
// check goes past the digest of the index into its lines. Any bytes must end
// in a pass or an error, never a crash or a hang.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "moor-core/crypto/sha256.h"
#include "moor-core/records/manifest.h"
#include "moor-core/records/s3_index.h"
#include "moor-core/s3/s3_index_verify.h"
#include "moor-core/snapshot/byte_stream.h"

namespace {

moor::FileRecord object_record(std::string_view key, const std::optional<std::string>& version,
                               std::string_view content) {
  return moor::FileRecord{MUST(moor::s3::s3_object_file_path(key, version)), content.size(),
                          moor::crypto::sha256_hex(content), 1700000000};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view index(reinterpret_cast<const char*>(data), size);
  static const std::vector<moor::FileRecord> objects = {
      object_record("docs/a.txt", std::nullopt, "alpha"),
      object_record("docs/b.txt", std::string("3HL4kqtJlcpXroDTDmJ"), "bee"),
  };
  std::vector<moor::FileRecord> files = objects;
  files.push_back(moor::FileRecord{"s3-index.jsonl", size, moor::crypto::sha256_hex(index), 1700000000});
  moor::snapshot::MemorySource source(index);
  (void)moor::s3::verify_s3_index(source, size, files);
  return 0;
}

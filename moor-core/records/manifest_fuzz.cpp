// libFuzzer target: the manifest decoder and the identity reader over any
// bytes must give a value or an error, never a crash; a manifest that reads
// must write and read back to the same manifest, and its identity must be
// the manifest's own keys. In the array form the identity is refused: the
// manifest's eight required elements are more than the identity's three.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "moor-core/records/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto identity = moor::decode_archive_identity(bytes);
  auto manifest = moor::decode_manifest(bytes);
  if (!manifest) return 0;
  const std::size_t start = bytes.find_first_not_of(" \t\n\r");
  if (start != std::string_view::npos && bytes[start] == '[') {
    if (identity) std::abort();
  } else if (!identity || identity->format != manifest->format || identity->id != manifest->id ||
             identity->profile_id != manifest->profile_id) {
    std::abort();
  }
  auto written = moor::encode_manifest(*manifest);
  if (!written) return 0;  // larger than a manifest may be once written
  auto again = moor::decode_manifest(*written);
  if (!again || !(*again == *manifest)) std::abort();
  return 0;
}

// libFuzzer target: the strict archive walk over arbitrary bytes must end in
// a value or an error, never a crash, a hang or unbounded memory.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "moor-core/snapshot/archive_entries.h"
#include "moor-core/snapshot/byte_stream.h"

namespace {

using namespace moor;
using namespace moor::snapshot;

// Takes restored data and forgets it.
class DiscardFile final : public RestoreFile {
 public:
  Result<void> write(std::span<const std::byte>) override { return ok(); }
  Result<void> finish() override { return ok(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  EntryWalkOptions options;
  options.checkpoint = [] { return ok(); };
  options.on_manifest = [](std::string_view) { return ok(); };
  // Restore into nothing on odd lengths, so both paths are exercised.
  if (size % 2 == 1) {
    options.open_restore_file = [](std::string_view) -> Result<std::unique_ptr<RestoreFile>> {
      return std::unique_ptr<RestoreFile>(std::make_unique<DiscardFile>());
    };
  }
  MemorySource source(bytes);
  BufferedSource buffered(source, 700);
  auto result = read_archive_entries(buffered, options);
  if (result) {
    // Every member must lie inside the input.
    for (const auto& [path, member] : result->members) {
      if (member.data_offset + member.size > size) __builtin_trap();
    }
  }
  return 0;
}

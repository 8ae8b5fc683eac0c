// libFuzzer target: the whole archive read (manifest decoding, file list and
// chain checks, restore into a staging folder) over arbitrary bytes must end
// in a value or an error, never a crash or a hang, and must never leave
// anything in the restore parent after a failure. Inputs that start with a
// plain manifest-bearing TAR reach the manifest checks; a seed corpus of our
// own archives helps (any archive written by the tests will do).

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "moor-core/snapshot/archive_reader.h"
#include "moor-core/source/archive_check_table.h"

namespace {

namespace fs = std::filesystem;

struct Scratch {
  fs::path root;
  fs::path archive;
  fs::path parent;
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "moor-archive-fuzz-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    archive = root / "00000000-0000-4000-8000-000000000000.tar";
    parent = root / "restore";
    fs::create_directories(parent);
  }
  // libFuzzer ends a run through exit(), which destroys this static: the
  // folder goes with the run (a crashing input leaves it for the post-mortem).
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Scratch& s = scratch();
  {
    FILE* f = std::fopen(s.archive.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
  }
  const bool restore = size % 2 == 1;
  auto result = moor::snapshot::read_snapshot_archive(s.archive, nullptr,
                                                      restore ? std::optional<fs::path>(s.parent) : std::nullopt,
                                                      "00000000-0000-4000-8000-000000000001", 0,
                                                      moor::source::archive_check_table());
  if (restore) {
    const bool empty = fs::is_empty(s.parent);
    if (!result && !empty) __builtin_trap();  // a failed restore left something behind
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(s.parent)) fs::remove_all(entry.path(), ignored);
  }
  return 0;
}

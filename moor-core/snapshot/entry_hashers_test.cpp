#include "moor-core/snapshot/entry_hashers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "moor-core/crypto/sha256.h"

namespace moor::snapshot {
namespace {

// Feeds entries the way the archive walk does: pieces of at most 64 KiB,
// never more than the buffer space offered.
std::vector<std::string> hash_entries(EntryHashers& hashers, const std::vector<std::string>& entries) {
  for (const std::string& data : entries) {
    hashers.begin_entry();
    if (data.empty()) hashers.commit(0, true);
    std::size_t done = 0;
    while (done < data.size()) {
      const std::span<std::byte> space = hashers.buffer_space();
      const std::size_t n = std::min({data.size() - done, std::size_t{65536}, space.size()});
      std::memcpy(space.data(), data.data() + done, n);
      done += n;
      hashers.commit(n, done == data.size());
    }
  }
  return MUST(hashers.finish());
}

TEST(EntryHashersTest, EveryEntryGetsItsOwnDigestWhateverItsSizeAndPlace) {
  // Small entries share buffers, large ones span several, empty ones have
  // no data; past the first MiB they are spread over the threads.
  std::mt19937 random(3);
  std::vector<std::string> entries;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{1048573},
                                 std::size_t{1048581}, std::size_t{3} << 20, std::size_t{0}}) {
    entries.emplace_back(size, '\0');
  }
  for (int i = 0; i < 300; ++i) entries.emplace_back(1 + random() % 9000, '\0');
  for (std::string& data : entries) std::generate(data.begin(), data.end(), [&] { return static_cast<char>(random()); });

  for (const std::size_t threads : {1U, 4U}) {
    SCOPED_TRACE(threads);
    EntryHashers hashers(threads);
    const std::vector<std::string> digests = hash_entries(hashers, entries);
    ASSERT_EQ(digests.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(digests[i], crypto::sha256_hex(entries[i])) << "entry " << i << " of " << entries[i].size() << " bytes";
    }
  }
}

TEST(EntryHashersTest, AWalkThatStopsHalfWayLeavesNoThreadBehind) {
  EntryHashers hashers(4);
  const std::string big(3 << 20, 'x');
  hash_entries(hashers, {big, big});
  hashers.begin_entry();
  const std::span<std::byte> space = hashers.buffer_space();
  std::memset(space.data(), 'y', 100);
  hashers.commit(100, false);
  // The destructor stops the threads with an entry still open.
}

}  // namespace
}  // namespace moor::snapshot

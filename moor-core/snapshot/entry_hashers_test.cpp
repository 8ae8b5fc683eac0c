#include "moor-core/snapshot/entry_hashers.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "moor-core/cancel/cancel_token.h"
#include "moor-core/crypto/encoding.h"
#include "moor-core/crypto/sha256.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::snapshot {
namespace {

std::vector<std::string> hex_digests(const std::vector<crypto::Sha256Digest>& digests) {
  std::vector<std::string> hex;
  for (const crypto::Sha256Digest& digest : digests) hex.push_back(crypto::hex_encode(digest));
  return hex;
}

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
  return hex_digests(MUST(hashers.finish()));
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
  for (std::string& data : entries)
    std::generate(data.begin(), data.end(), [&] { return static_cast<char>(random()); });

  for (const std::size_t threads : {1U, 4U}) {
    SCOPED_TRACE(threads);
    EntryHashers hashers(threads);
    const std::vector<std::string> digests = hash_entries(hashers, entries);
    ASSERT_EQ(digests.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(digests[i], crypto::sha256_hex(entries[i]))
          << "entry " << i << " of " << entries[i].size() << " bytes";
    }
  }
}

TEST(EntryHashersTest, AWalkThatStopsHalfWayLeavesNoThreadBehind) {
  EntryHashers hashers(4);
  const std::string big(3 << 20, 'x');
  // Entries finished before the stop keep their digests.
  const std::string digest = crypto::sha256_hex(big);
  EXPECT_EQ(hash_entries(hashers, {big, big}), (std::vector<std::string>{digest, digest}));
  hashers.begin_entry();
  const std::span<std::byte> space = hashers.buffer_space();
  std::memset(space.data(), 'y', 100);
  hashers.commit(100, false);
  // The destructor stops and joins the threads with an entry still open: a
  // thread that kept waiting for the rest of the entry would hang it here.
}

// File ranges are read by the hashing threads themselves: a file that ends
// early is a truncated entry, and a stopped job stops the reading.
TEST(EntryHashersTest, FileRangesAreReadByOffsetUntilTheFileEndsOrTheJobStops) {
  moor::testing::TempDir dir;
  const std::string data(6 << 20, 'd');
  moor::testing::write_file(dir / "data", data);
  const int fd = ::open((dir / "data").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    EntryHashers hashers(2);
    hashers.begin_entry();
    hashers.hash_file_range(fd, 0, 2 << 20, "first");  // the first MiB is hashed inline
    hashers.begin_entry();
    hashers.hash_file_range(fd, 2 << 20, 3 << 20, "second");  // on a hashing thread
    const std::vector<std::string> digests = hex_digests(MUST(hashers.finish()));
    EXPECT_EQ(digests, (std::vector<std::string>{crypto::sha256_hex(data.substr(0, 2 << 20)),
                                                 crypto::sha256_hex(data.substr(2 << 20, 3 << 20))}));
  }
  {
    EntryHashers hashers(2);
    hashers.begin_entry();
    hashers.hash_file_range(fd, 0, 2 << 20, "first");
    hashers.begin_entry();
    hashers.hash_file_range(fd, 5 << 20, 2 << 20, "past/the/end");
    auto finished = hashers.finish();
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().text(), "Truncated archive file: past/the/end");
  }
  {
    const CancelTokenPtr token = CancelToken::create();
    const CancelScope scope(token);
    EntryHashers hashers(2);
    hashers.begin_entry();
    hashers.hash_file_range(fd, 0, 2 << 20, "first");
    token->request_cancel();
    hashers.begin_entry();
    hashers.hash_file_range(fd, 2 << 20, 4 << 20, "second");
    auto finished = hashers.finish();
    ASSERT_FALSE(finished);
    EXPECT_TRUE(is_cancelled_error(finished.error()));
  }
  ::close(fd);
}

}  // namespace
}  // namespace moor::snapshot

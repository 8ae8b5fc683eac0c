// The exact bytes of the archives the snapshot step publishes, for fixed
// inputs (ids, clock, modification times, language, content): whatever order
// the step does its work in, the incremental archive, and the full archive
// it falls back to, stay byte for byte what they were. The expected digests
// were taken from the step as it first shipped; set MOOR_PRINT_ARCHIVE_DIGESTS=1
// to print the digests of a run when the format changes on purpose.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "moor-core/base/clock.h"
#include "moor-core/base/ui_language.h"
#include "moor-core/crypto/sha256.h"
#include "moor-core/snapshot/incremental/snapshot_step_fixture.h"
#include "moor-core/testing/fake_clock.h"

namespace moor::snapshot {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBaseId = "0d6c1a3e-5b7f-4c2a-9e11-3f8d2b6a7c40";
constexpr std::string_view kNextId = "7a2e9c14-0b3d-4f6e-8a51-c2d9e4f1b083";
constexpr std::string_view kMissingId = "5e4d3c2b-1a09-4f8e-b7d6-c5b4a3928170";

// Deterministic content of `size` bytes.
std::string content(std::uint64_t seed, std::size_t size) {
  std::mt19937_64 random(seed);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(random());
  return data;
}

std::string digest_of(const fs::path& file) { return crypto::sha256_hex(moor::testing::read_file(file)); }

const std::string kLongName = std::string(70, 'l') + "/" + std::string(60, 'n') + ".bin";
const std::string kLongChanged = std::string(120, 'x') + "/changed.bin";

class IncrementalBytesTest : public test::SnapshotStepFixture {
 public:  // the case table reaches in
  // A file with fixed content and a fixed modification time.
  void put_at(const std::string& path, std::string_view data, std::int64_t seconds) {
    put(path, data);
    fs::last_write_time(m_source / path,
                        fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds))));
  }

  void put_base_tree() {
    put_at("a.txt", content(1, 2000), 1700000001);
    put_at("b/big.bin", content(2, 1536 * 1024 + 7), 1700000002);  // spans the writer's 1 MiB blocks
    put_at("b/mid.bin", content(3, 300 * 1024), 1700000003);
    put_at("c.txt", "gamma", 1700000004);
    put_at("empty", "", 1700000005);
    put_at(kLongName, content(4, 5000), 1700000006);
    put_at(kLongChanged, content(5, 700), 1700000007);
  }

  Result<SnapshotArchive> step(std::string_view id, const std::optional<std::string>& base) {
    LocalFolderSource source(m_source);
    SnapshotProgress progress;
    return create_snapshot_archive(source, test::kProfile, SourceKind::Local, m_archives, id, base, progress,
                                   format_checks_only());
  }

  moor::testing::FakeWallClock m_clock{WallInstant(std::chrono::seconds(1750000000))};
  WallClockScope m_clock_scope{m_clock};
  UiLanguageScope m_language{kUiEnglish};
};

TEST_F(IncrementalBytesTest, PublishedArchivesKeepTheirBytes) {
  struct Case {
    std::string name;
    std::function<void(IncrementalBytesTest&)> change;  // between the base and the next snapshot
    std::string base_of_next;                           // the base id handed to the second step
    bool incremental;                                   // whether the second archive has a base
    std::string next_digest;
  };
  const std::string base_digest = "e9b3f8f98292aebbdfe5697277fdde80921ddd7b459706510060638069ce2c9f";
  const std::vector<Case> cases = {
      {"some files changed, one added",
       [](IncrementalBytesTest& t) {
         t.put_at("a.txt", content(11, 2000), 1700000101);  // same size, new content
         t.put_at("b/mid.bin", content(12, 200 * 1024), 1700000102);
         t.put_at("c.txt", "gamma", 1700000103);                // same content, new time: inherited
         t.put_at(kLongChanged, content(13, 700), 1700000104);  // long name, new content
         t.put_at("d/new.txt", "new", 1700000105);
       },
       std::string(kBaseId), true, "011644734bc6c47f09bf9635039251aa5e50aa4247cd5309a8bf4a117d5adf57"},
      {"nothing changed", [](IncrementalBytesTest&) {}, std::string(kBaseId), true,
       "9c17459cec1bb731a1790c438173fe10a4d86f6562e0ea6ba4f8794dab304eba"},
      {"only empty files unchanged",
       [](IncrementalBytesTest& t) {
         t.put_at("a.txt", content(21, 2000), 1700000201);
         t.put_at("b/big.bin", content(22, 10), 1700000202);
         t.put_at("b/mid.bin", content(23, 10), 1700000203);
         t.put_at("c.txt", "delta", 1700000204);
         t.put_at(kLongName, content(24, 10), 1700000205);
         t.put_at(kLongChanged, content(25, 10), 1700000206);
       },
       std::string(kBaseId), false, "5070d58634254ca96903d0ebbf941fd0f22bdb3e8de2203cf8383bbeba3efcb8"},
      {"base missing", [](IncrementalBytesTest&) {}, std::string(kMissingId), false,
       "520bcceac7034916caf21c3303d43933314e45f9c87dcbfc24d877772d0471e8"},
  };
  const bool print = std::getenv("MOOR_PRINT_ARCHIVE_DIGESTS") != nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(m_source);
    fs::remove_all(m_archives);
    fs::create_directories(m_archives);
    put_base_tree();
    auto base = step(kBaseId, std::nullopt);
    ASSERT_TRUE(base) << base.error().report();
    c.change(*this);
    auto next = step(kNextId, c.base_of_next);
    ASSERT_TRUE(next) << next.error().report();
    EXPECT_EQ(next->manifest.base_id.has_value(), c.incremental);
    if (print) {
      std::printf("%s: base %s next %s\n", c.name.c_str(), digest_of(base->path).c_str(),
                  digest_of(next->path).c_str());
    }
    EXPECT_EQ(digest_of(base->path), base_digest);
    EXPECT_EQ(digest_of(next->path), c.next_digest);
  }
}

// A file whose path costs more in the manifest's `inherited` than its entry
// saves (quotes are escaped there): the incremental archive would not be
// smaller, so the step publishes the full archive, the same bytes as
// without a base.
TEST_F(IncrementalBytesTest, AnIncrementalThatWouldNotBeSmallerIsTheFullArchive) {
  std::string quotes;
  for (int level = 0; level < 8; ++level) quotes += std::string(250, '"') + "/";
  put_at(quotes + "kept.bin", "1", 1700000001);
  put_at("changed.txt", "before", 1700000002);
  auto base = step(kBaseId, std::nullopt);
  ASSERT_TRUE(base) << base.error().report();
  put_at("changed.txt", "after!", 1700000003);
  auto next = step(kNextId, std::string(kBaseId));
  ASSERT_TRUE(next) << next.error().report();
  EXPECT_FALSE(next->manifest.base_id);
  EXPECT_TRUE(next->manifest.inherited.empty());

  m_archives = m_dir / "without-base";
  fs::create_directories(m_archives);
  auto full = step(kNextId, std::nullopt);
  ASSERT_TRUE(full) << full.error().report();
  EXPECT_EQ(moor::testing::read_file(next->path), moor::testing::read_file(full->path));
}

}  // namespace
}  // namespace moor::snapshot

/*
 * Exercises the checked and buffered writers on real files in a temporary folder, with a scripted
 * answer for the free space. The fixture's probe logs each query, so the tests can tell from the
 * length of that log when a write stopped to check. File sizes and contents read back afterwards
 * show which bytes arrived and in what order.
 */
#include "moor-core/storage/checked_file_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "moor-core/base/ui_language.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::storage {
namespace {

constexpr std::uint64_t kMiB = 1048576;

// Records the size every free-space check asked for, by reporting free space
// that lets exactly `free_bytes` through.
struct CountingProbe {
  // The default lets through every size that still fits the range together with the reserve.
  std::uint64_t free_bytes = UINT64_MAX;
  // One entry per check, so the length of the list is the number of checks.
  std::vector<std::filesystem::path> folders;

  // The returned function points back to this object, which must therefore outlive each writer
  // that holds it. The fixture keeps it as a member, and the writers are locals of the test
  // bodies.
  FreeSpaceProbe probe() {
    return [this](const std::filesystem::path& folder) -> Result<std::uint64_t> {
      folders.push_back(folder);
      return free_bytes;
    };
  }
};

class CheckedFileWriterTest : public ::testing::Test {
 protected:
  CheckedFileWriter open_writer(const std::string& name) {
    auto file = MUST(platform::open_file(m_dir / name, platform::OpenMode::CreateNew));
    return CheckedFileWriter(std::move(file), m_dir.path(), m_probe.probe());
  }

  testing::TempDir m_dir;
  CountingProbe m_probe;
};

TEST_F(CheckedFileWriterTest, ChecksOncePerMebibyteAndForTheWholeLargePiece) {
  CheckedFileWriter writer = open_writer("out");
  const std::string big(10 * kMiB, 'x');
  ASSERT_TRUE(writer.write(big).has_value());
  EXPECT_EQ(m_probe.folders.size(), 1u);  // one check for the 10 MiB piece
  // The check allowed 1 MiB and the piece took 10 MiB, so the subtraction stops at 0.
  EXPECT_EQ(writer.allowance(), 0u);      // the piece used up the allowance

  ASSERT_TRUE(writer.write(std::string(100, 'y')).has_value());
  EXPECT_EQ(m_probe.folders.size(), 2u);  // used-up allowance: the next write checks
  // Further small writes stay within the new 1 MiB allowance.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(writer.write(std::string(1000, 'z')).has_value());
  // 100 + 100 × 1000 bytes are spent, which leaves 948476 of 1048576; the next piece of a full 1
  // MiB no longer fits and forces the third check.
  EXPECT_EQ(m_probe.folders.size(), 2u);
  ASSERT_TRUE(writer.write(std::string(kMiB, 'w')).has_value());
  EXPECT_EQ(m_probe.folders.size(), 3u);
  EXPECT_EQ(m_probe.folders.front(), m_dir.path());
  ASSERT_TRUE(writer.close().has_value());
  EXPECT_EQ(std::filesystem::file_size(m_dir / "out"), 10 * kMiB + 100 + 100 * 1000 + kMiB);
}

TEST_F(CheckedFileWriterTest, RefusesAPieceThatWouldEatTheReserveAndWritesNothingOfIt) {
  UiLanguageScope english(kUiEnglish);
  // The probe keeps answering 37 MiB whatever has been written. The first piece needs exactly 5 +
  // 32 = 37 MiB and passes; the second needs one byte more, which the message rounds up to 38.
  m_probe.free_bytes = kFreeSpaceReserve + 5 * kMiB;
  CheckedFileWriter writer = open_writer("out");
  ASSERT_TRUE(writer.write(std::string(5 * kMiB, 'a')).has_value());
  Result<void> r = writer.write(std::string(5 * kMiB + 1, 'b'));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(),
            "Insufficient disk space. Available 37 MiB, required at least 38 MiB including a 32 MiB reserve. "
            "Free up space and run the job again.");
  EXPECT_EQ(std::filesystem::file_size(m_dir / "out"), 5 * kMiB);
}

TEST_F(CheckedFileWriterTest, BufferedWriterPassesBytesOnInOrder) {
  CheckedFileWriter writer = open_writer("index.jsonl");
  BufferedCheckedWriter buffered(writer);
  std::string expected;
  for (int i = 0; i < 500; ++i) {
    const std::string line = "{\"line\":" + std::to_string(i) + "}\n";
    ASSERT_TRUE(buffered.write(line).has_value());
    expected += line;
  }
  // The 500 lines come to 6390 bytes, less than the 8192 of the buffer, so none of them has been
  // passed on yet.
  EXPECT_LT(std::filesystem::file_size(m_dir / "index.jsonl"), expected.size());  // some still buffered
  const std::string large(20000, 'L');                                            // bigger than the buffer
  // 6390 + 20000 exceeds the buffer, so the lines are flushed first and the large piece follows
  // directly. Only "tail" is left for the explicit flush.
  ASSERT_TRUE(buffered.write(large).has_value());
  expected += large;
  ASSERT_TRUE(buffered.write("tail").has_value());
  expected += "tail";
  ASSERT_TRUE(buffered.flush().has_value());
  ASSERT_TRUE(writer.close().has_value());
  EXPECT_EQ(testing::read_file(m_dir / "index.jsonl"), expected);
  // Small pieces are checked per buffer, not per write.
  EXPECT_LE(m_probe.folders.size(), 3u);
}

}  // namespace
}  // namespace moor::storage

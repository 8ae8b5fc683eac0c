/*
 * Writes one archive to temporary files, whole and cut short, and walks both with a TarReader,
 * checking that skipped data still gives right offsets, that the walk ends at the end marker and
 * that missing data is an error.
 */
#include "moor-core/snapshot/tar_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "moor-core/snapshot/archive_file.h"
#include "moor-core/snapshot/archive_test_util.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::snapshot {
namespace {

using moor::testing::TempDir;
using moor::testing::write_file;

// The entries of an archive file as the incremental copy meets them: data
// left unread is passed over by moving the file position.
TEST(TarReaderTest, UnreadDataIsPassedOverInTheFileAndATruncatedFileIsNoticed) {
  const std::string big(300000, 'b');
  const std::string archive =
      test::build_archive({{"big", big}, {"small", "tail"}, {"more", std::string(9000, 'm')}});
  TempDir dir;
  write_file(dir / "whole.tar", archive);
  {
    auto file = MUST(open_archive_reader(dir / "whole.tar"));
    TarReader reader(*file);
    std::vector<std::string> names;
    std::string small;
    while (auto entry = MUST(reader.next())) {
      names.push_back(entry->header.name);
      if (entry->header.name != "files/small") continue;
      // The 300000 bytes of the first entry are padded to 586 blocks, 300032 bytes, and the two
      // headers take 512 each, so this data starts at 301056.
      EXPECT_EQ(entry->data_offset, 512 + 300032 + 512u);
      std::string data(16, '\0');
      small.resize(MUST(reader.read_data(std::as_writable_bytes(std::span(data.data(), data.size())))));
      std::copy_n(data.begin(), small.size(), small.begin());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"files/big", "files/small", "files/more", "manifest.json"}));
    EXPECT_EQ(small, "tail");
    EXPECT_EQ(reader.position(), archive.size() - 512);  // up to and with the first end block
  }
  // Keeps the first header whole but only 100000 of its 300000 data bytes: the first next()
  // succeeds, and the loss shows when the second one skips the data.
  write_file(dir / "cut.tar", archive.substr(0, 512 + 100000));
  auto file = MUST(open_archive_reader(dir / "cut.tar"));
  TarReader reader(*file);
  ASSERT_TRUE(MUST(reader.next()));
  auto cut = reader.next();
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().text(), "Unexpected end of archive while skipping entry data");
}

}  // namespace
}  // namespace moor::snapshot

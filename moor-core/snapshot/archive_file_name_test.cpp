/*
 * Checks that a formed archive name reads back to the same id, with and without a folder, and that
 * near misses give nothing.
 */
#include "moor-core/snapshot/archive_file_name.h"

#include <gtest/gtest.h>

namespace moor::snapshot {
namespace {

constexpr std::string_view kId = "0f8e6a52-3c1d-4b7e-9a10-5d2c4e6f8a90";

TEST(ArchiveFileNameTest, AFormedNameParsesBackToItsId) {
  const std::filesystem::path path = archive_file_path("/backups/Архивы", kId);
  EXPECT_EQ(path, std::filesystem::path("/backups/Архивы/0f8e6a52-3c1d-4b7e-9a10-5d2c4e6f8a90.tar"));
  EXPECT_EQ(parse_archive_file_name(path), std::string(kId));
  EXPECT_EQ(parse_archive_file_name(archive_file_name(kId)), std::string(kId));
}

TEST(ArchiveFileNameTest, OtherNamesAreNotArchives) {
  const std::string id(kId);
  // The cases fail at different steps: "<id>.tar.part" has the extension ".part", while
  // "<id>.old.tar" passes the extension test and fails because its stem "<id>.old" is not a UUID.
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"staging file", id + ".tar.part"},    {"other extension", id + ".zip"},
      {"upper-case extension", id + ".TAR"}, {"no extension", id},
      {"stem is not a UUID", "backup.tar"},  {"hidden file named like the extension", ".tar"},
      {"two extensions", id + ".old.tar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_archive_file_name(c.file), std::nullopt);
  }
}

}  // namespace
}  // namespace moor::snapshot

/*
 * Checks the sub-folder filter on a hand-made listing, without a server.
 */
#include "moor-core/sftp/sftp_subfolders.h"

#include <gtest/gtest.h>

namespace moor::sftp {
namespace {

RemoteEntry entry(std::string name, std::optional<unsigned long> permissions) {
  RemoteEntry e;
  e.name = std::move(name);
  // An entry without permissions never gets the flag set here, which is what the filter looks at
  // first.
  if (permissions) {
    e.attrs.flags = LIBSSH2_SFTP_ATTR_PERMISSIONS;
    e.attrs.permissions = *permissions;
  }
  return e;
}

TEST(SftpSubfoldersTest, OnlyRealSubfoldersWithUsableNamesRemainInListingOrder) {
  // The socket's type is 0xC000, which contains the folder's 0x4000 bit, so it would slip through
  // a test of that bit alone.
  const std::vector<RemoteEntry> listing = {
      entry("zeta", 040755),
      entry("file.txt", 0100644),
      entry("link-to-folder", 0120777),
      entry(".", 040755),
      entry("..", 040755),
      entry("no-permissions", std::nullopt),
      entry("bad-\xff-name", 040700),
      entry("alpha", 040700),
      entry("/srv/site/nested/", 040755),
      entry("каталог", 040755),
      entry("socket", 0140755),
  };
  EXPECT_EQ(collect_listing_entries(listing), (std::vector<std::string>{"zeta", "alpha", "nested", "каталог"}));
}

}  // namespace
}  // namespace moor::sftp

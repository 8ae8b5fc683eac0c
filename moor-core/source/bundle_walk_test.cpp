// A bundle whose site is SFTP is copied while the site is walked, against a
// real OpenSSH server on 127.0.0.1 (testing/sshd_peer.h): the dump part goes
// first, the site's files follow under "site".
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "moor-core/base/ui_language.h"
#include "moor-core/crypto/sha256.h"
#include "moor-core/sftp/sftp_source.h"
#include "moor-core/snapshot/archive_assembly.h"
#include "moor-core/source/archive_check_table.h"
#include "moor-core/source/staged_sources.h"
#include "moor-core/testing/sshd_peer.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::source {
namespace {

namespace fs = std::filesystem;
using moor::testing::write_file;

DumpFolder make_dump() {
  DumpFolder dump{MUST(create_scratch_dir("moor-bundle-dump-", {})), {}};
  dump.summary = DatabaseSummary{DatabaseEngine::Postgresql,
                                 "shop",
                                 "postgresql-custom",
                                 "database/shop.dump",
                                 4,
                                 crypto::sha256_hex("DUMP"),
                                 "pg_dump 15",
                                 1,
                                 2,
                                 {}};
  write_file(dump.folder.path() / "RESTORE.txt", "restore");
  write_file(dump.folder.path() / "metadata.json", "{}");
  write_file(dump.folder.path() / "shop.dump", "DUMP");
  // There to be left out: the first test expects it in `excluded` as "database/link", not among
  // the dump's files.
  fs::create_symlink("/etc/hostname", dump.folder.path() / "link");
  return dump;
}

class BundleWalkTest : public moor::testing::SshdSuite<> {
 protected:
  SourceConfig sftp_config(const fs::path& root, std::uint64_t lanes) const {
    SourceConfig c = moor::testing::sftp_source_of(sshd(), root.string());
    c.parallel_downloads = lanes;
    return c;
  }

  // Passes on the source's own copies_while_walking(), so one helper serves both the walked bundle
  // and the local one. The kind given is Sftp in both cases.
  Result<snapshot::StagedArchive> assemble(snapshot::SnapshotSource& source, const std::string& id) {
    snapshot::SnapshotProgress progress;
    return snapshot::assemble_snapshot_archive(source, "p", SourceKind::Sftp, m_archives.path(), id,
                                               source.copies_while_walking(), progress, archive_check_table());
  }

  // The consistency note is compared word for word in English, so the language is fixed for the
  // whole test.
  const UiLanguageScope m_english{kUiEnglish};
  moor::testing::TempDir m_archives{"moor-bundle-archives-"};
};

TEST_F(BundleWalkTest, DumpFirstThenTheSiteWalkedUnderSite) {
  const fs::path root = sshd().data_dir() / "bundle-site";
  // One file of more than 64 KiB, two in a subfolder and an empty one, which must still get a
  // record, with the digest of no bytes.
  const std::map<std::string, std::string> site_files = {
      {"a.txt", "alpha"}, {"b/c.bin", std::string(70000, 'c')}, {"b/d.txt", "delta"}, {"e.txt", ""}};
  for (const auto& [path, content] : site_files) write_file(root / path, content);
  // Points at a real file of the site: if the walk followed it, there would be 8 records instead
  // of 3 + 4 = 7.
  fs::create_symlink(root / "a.txt", root / "link");

  // One download lane and three must give the same records. The bundle takes over both the dump
  // and the opened site, so each round makes them anew, under an id of its own.
  for (std::uint64_t lanes : {1u, 3u}) {
    SCOPED_TRACE(lanes);
    auto site = sftp::open_sftp_source(sftp_config(root, lanes), nullptr);
    ASSERT_TRUE(site) << site.error().report();
    BundleSource bundle(make_dump(), std::move(*site));
    ASSERT_TRUE(bundle.copies_while_walking());
    auto staged = assemble(bundle, lanes == 1 ? "11111111-1111-4111-8111-111111111111"
                                              : "22222222-2222-4222-8222-222222222222");
    ASSERT_TRUE(staged) << staged.error().report();

    std::vector<std::string> paths;
    for (const FileRecord& record : staged->manifest.files) paths.push_back(record.path);
    // The site's order within a folder is the walk's; the dump part comes
    // first, its dump file ahead of the rest.
    ASSERT_EQ(paths.size(), 3 + site_files.size());
    // Only the dump part is compared by position. After the dump file, RESTORE.txt stands ahead of
    // metadata.json, as in byte order ('R' is 0x52, 'm' is 0x6D).
    EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.begin() + 3),
              (std::vector<std::string>{"database/shop.dump", "database/RESTORE.txt", "database/metadata.json"}));
    for (const FileRecord& record : staged->manifest.files) {
      if (!record.path.starts_with("site/")) continue;
      // "site/" is 5 bytes, so "site/b/c.bin" becomes "b/c.bin", the key in site_files. Looking
      // records up by key keeps the test independent of the walk's order.
      const std::string inner = record.path.substr(5);
      ASSERT_TRUE(site_files.contains(inner)) << record.path;
      EXPECT_EQ(record.sha256, crypto::sha256_hex(site_files.at(inner)));
    }
    // Sorted in a copy, since the order in which the two parts report their links is not under
    // test.
    std::vector<std::string> excluded = staged->manifest.excluded;
    std::sort(excluded.begin(), excluded.end());
    EXPECT_EQ(excluded, (std::vector<std::string>{"database/link", "site/link"}));
    // The bundle's note with the SFTP site's caveat after it.
    EXPECT_EQ(staged->manifest.consistency,
              "Site files and the database were copied separately while the site was running. They may represent "
              "different points in time. If an SFTP file grows during the backup, Дорби saves its original length "
              "and checks the saved range again with SHA-256");
  }
}

// The same dump with a local folder as its site: the bundle must say it does not copy while
// walking, and assembling it must still give one archive with both parts.
TEST_F(BundleWalkTest, OnlyAnSftpSiteIsWalked) {
  moor::testing::TempDir local("moor-bundle-local-");
  write_file(local / "page.html", "<p>");
  BundleSource bundle(make_dump(), std::make_unique<snapshot::LocalFolderSource>(local.path()));
  EXPECT_FALSE(bundle.copies_while_walking());
  auto staged = assemble(bundle, "33333333-3333-4333-8333-333333333333");
  ASSERT_TRUE(staged) << staged.error().report();
  // Three dump files and page.html; the dump's link is not counted.
  EXPECT_EQ(staged->manifest.files.size(), 4U);
}

}  // namespace
}  // namespace moor::source

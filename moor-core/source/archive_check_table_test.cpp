// The table from source kind to archive checks, as every verify and restore
// of the program uses it: a small archive of each kind, without an S3 index
// or Kubernetes files, is refused only by the kinds that check for them.
#include "moor-core/source/archive_check_table.h"

#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "moor-core/snapshot/archive_reader.h"
#include "moor-core/snapshot/archive_test_util.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::source {
namespace {

constexpr std::string_view kId = "5c4b3a29-1807-4f6e-9d5c-4b3a29180706";

TEST(ArchiveCheckTableTest, OnlyS3AndKubernetesArchivesHaveChecksOfTheirOwn) {
  struct Case {
    const char* kind;
    const char* error;  // empty: accepted
  };
  const Case cases[] = {
      {"s3", "The S3 index is invalid or does not match the archive contents"},
      {"kubernetes", "Invalid Kubernetes archive contents"},
      {"sftp", ""},
      {"ftp", ""},
      {"http", ""},
      {"local", ""},
      {"database", ""},
      // Kinds are compared as exact bytes.
      {"S3", ""},
  };
  const UiLanguageScope english(kUiEnglish);
  const moor::testing::TempDir dir("moor-check-table-");
  const std::string data = "alpha";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Manifest manifest;
    manifest.id = kId;
    manifest.profile_id = "profile";
    manifest.created_at = 1700000001;
    manifest.source_kind = StoredKind<SourceKind>::parse(c.kind);
    manifest.files.push_back(FileRecord{"a.txt", data.size(), snapshot::test::sha256_hex(data), 1700000000});
    const std::filesystem::path archive = dir.path() / (std::string(c.kind) + ".tar");
    moor::testing::write_file(archive,
                              snapshot::test::build_archive({{"a.txt", data}}, MUST(encode_manifest(manifest))));

    auto read = snapshot::check_snapshot_archive(archive, nullptr, std::nullopt, archive_check_table());
    if (*c.error == '\0') {
      EXPECT_TRUE(read) << read.error().report();
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().text(), c.error);
    }
    // The archive format alone accepts every one of them.
    EXPECT_TRUE(snapshot::check_snapshot_archive(archive, nullptr, std::nullopt, snapshot::format_checks_only()));
  }
}

}  // namespace
}  // namespace moor::source

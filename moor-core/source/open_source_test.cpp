// Opening a source by its kind: the FTP, SFTP and S3 branches run their own
// checks before any traffic; other kinds are refused.
#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "moor-core/source/open_source.h"
#include "moor-core/source/source_kinds.h"

namespace moor::source {
namespace {

TEST(OpenSourceTest, DispatchesOnTheExactKind) {
  UiLanguageScope english(kUiEnglish);
  struct Case {
    const char* kind;
    const char* root;
    const char* error;
  };
  for (const Case& c : {Case{"FTPS", "/", "Source protocol not implemented in this version"},
                        Case{"kubernetes", "/", "Source protocol not implemented in this version"},
                        Case{"local", "/", "Source protocol not implemented in this version"},
                        Case{"ftp", "/",
                             "FTP sends the password and files in plaintext. Allow it in the project "
                             "options or select FTPS"},
                        Case{"ftps", "relative", "The FTP folder must use an absolute path without .."},
                        Case{"sftp", "/", "Confirm the server fingerprint first"}}) {
    SCOPED_TRACE(c.kind);
    SourceConfig config;
    config.kind = StoredKind<SourceKind>::parse(c.kind);
    config.root = c.root;
    config.username = "user";
    config.host = "127.0.0.1";
    config.port = 21;
    Result<std::unique_ptr<snapshot::SnapshotSource>> opened = open_source(config, nullptr);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text(), c.error);
  }
}

TEST(OpenSourceTest, EachKindReachesItsOwnRow) {
  UiLanguageScope english(kUiEnglish);
  struct Case {
    const char* kind;
    SourceKind row;
  };
  for (const Case& c :
       {Case{"http", SourceKind::Http}, Case{"ftp", SourceKind::Ftp}, Case{"ftps", SourceKind::Ftps},
        Case{"sftp", SourceKind::Sftp}, Case{"s3", SourceKind::S3}, Case{"kubernetes", SourceKind::Kubernetes},
        Case{"database", SourceKind::Database}, Case{"local", SourceKind::Local}, Case{"Sftp", SourceKind::Unknown},
        Case{"", SourceKind::Unknown}}) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(source_kind_row(StoredKind<SourceKind>::parse(c.kind)).kind, c.row);
  }
  SourceConfig unknown;
  unknown.kind = StoredKind<SourceKind>::parse("Sftp");
  const Result<OpenSource> refused = open_source(unknown, nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "Source protocol not implemented in this version");
  // The crawl is a seam: without it "http" is not implemented here.
  SourceConfig http;
  http.kind = SourceKind::Http;
  const Result<OpenSource> without = open_source(http, nullptr, SourceContext{});
  ASSERT_FALSE(without);
  EXPECT_EQ(without.error().text(), "Source protocol not implemented in this version");
}

// What a job adds reaches the opening through its context: a "database"
// project needs the dump, "local" needs the catalog's admission.
TEST(OpenSourceTest, TheJobsContextDecidesTheKindsOnlyAJobOpens) {
  UiLanguageScope english(kUiEnglish);
  SourceConfig database;
  database.kind = SourceKind::Database;
  JobOpening job;
  SourceContext context;
  context.job = &job;
  EXPECT_EQ(open_source(database, nullptr, context).error().text(), "Choose a backup source");
  job.has_database_dump = true;
  const Result<OpenSource> dump_only = open_source(database, nullptr, context);
  ASSERT_TRUE(dump_only);
  EXPECT_EQ(*dump_only, nullptr);

  SourceConfig local;
  local.kind = SourceKind::Local;
  local.root = "/";
  EXPECT_FALSE(open_source(local, nullptr, context));
  job.local_sources_admitted = true;
  EXPECT_TRUE(open_source(local, nullptr, context));
}

// The core's own "s3" opener builds the client first: settings and secret
// are refused before any request (the endpoint's port is closed anyway).
TEST(OpenSourceTest, TheBucketOpenerRefusesBadSettingsAndAMissingSecretBeforeAnyRequest) {
  UiLanguageScope english(kUiEnglish);
  SourceConfig s3;
  s3.kind = SourceKind::S3;
  s3.host = "bucket-one";
  s3.username = "AKIDTEST";
  s3.s3.region = "us-east-1";
  s3.s3.endpoint = "https://127.0.0.1:9";
  const Result<OpenSource> no_secret = open_source(s3, nullptr);
  ASSERT_FALSE(no_secret);
  EXPECT_EQ(no_secret.error().text(), "Enter the secret access key for this S3 connection");

  s3.host = "Bucket";
  const SecretBuffer secret("secret");
  const Result<OpenSource> bad_bucket = open_source(s3, &secret);
  ASSERT_FALSE(bad_bucket);
  EXPECT_EQ(bad_bucket.error().text(), "Enter the name of a general purpose S3 bucket");
}

}  // namespace
}  // namespace moor::source

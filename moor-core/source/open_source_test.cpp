// Opening a source by its kind: the FTP, SFTP and S3 branches run their own
// checks before any traffic; other kinds are refused.
#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "moor-core/source/open_source.h"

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
                        Case{"ftp", "/", "FTP sends the password and files in plaintext. Allow it in the project "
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

TEST(OpenSourceTest, EachKindReachesItsOwnOpener) {
  UiLanguageScope english(kUiEnglish);
  auto named = [](const char* name) {
    return [name](const SourceConfig&, const SecretBuffer*) -> Result<OpenSource> { return Error(name); };
  };
  const SourceOpeners openers{named("http"), named("ftp"),      named("sftp"), named("s3"),
                              named("kubernetes"), named("database"), named("local")};
  struct Case {
    const char* kind;
    const char* opener;
  };
  for (const Case& c : {Case{"http", "http"}, Case{"ftp", "ftp"}, Case{"ftps", "ftp"}, Case{"sftp", "sftp"},
                        Case{"s3", "s3"}, Case{"kubernetes", "kubernetes"}, Case{"database", "database"},
                        Case{"local", "local"},
                        Case{"Sftp", "Source protocol not implemented in this version"},
                        Case{"", "Source protocol not implemented in this version"}}) {
    SCOPED_TRACE(c.kind);
    SourceConfig config;
    config.kind = StoredKind<SourceKind>::parse(c.kind);
    Result<OpenSource> opened = open_source(config, nullptr, openers);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text(), c.opener);
  }
  SourceConfig s3;
  s3.kind = SourceKind::S3;
  const Result<OpenSource> without = open_source(s3, nullptr, SourceOpeners{});
  ASSERT_FALSE(without);
  EXPECT_EQ(without.error().text(), "Source protocol not implemented in this version");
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

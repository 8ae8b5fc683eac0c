// Opening a source by its kind: the FTP and SFTP branches run their own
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
    config.kind = c.kind;
    config.root = c.root;
    config.username = "user";
    config.host = "127.0.0.1";
    config.port = 21;
    Result<std::unique_ptr<snapshot::SnapshotSource>> opened = open_source(config, nullptr);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text(), c.error);
  }
}

}  // namespace
}  // namespace moor::source

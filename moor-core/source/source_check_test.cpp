// The editor's source check against a real OpenSSH server on 127.0.0.1
// (testing/sshd_peer.h), and the kinds that have no check of their own.

#include "moor-core/source/source_check.h"

#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "moor-core/testing/sshd_peer.h"

namespace moor::source {
namespace {

class SourceCheckTest : public testing::SshdSuite<> {
 protected:
  SourceConfig sftp(std::string root) const { return testing::sftp_source_of(sshd(), std::move(root)); }
  const UiLanguageScope m_english{kUiEnglish};
};

TEST_F(SourceCheckTest, SftpChecksTheSignInAndTheFolder) {
  EXPECT_TRUE(check_source_connection(sftp(sshd().data_dir().string()), nullptr));
  // The sign-in is the same as in the passing check above, so the error has to come from opening
  // the folder. Only the start of its text is compared.
  const auto missing = check_source_connection(sftp((sshd().data_dir() / "missing").string()), nullptr);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().text().starts_with("Could not open the SFTP folder")) << missing.error().text();
  SourceConfig other_key = sftp(sshd().data_dir().string());
  // The folder is the one that passed above, so the changed host key alone must make the check
  // fail.
  other_key.host_key = "SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
  EXPECT_FALSE(check_source_connection(other_key, nullptr));
}

TEST_F(SourceCheckTest, HttpGoesThroughItsSeamAndUnknownKindsAreRefused) {
  SourceConfig http;
  http.kind = SourceKind::Http;
  http.root = "http://127.0.0.1:9/";
  const std::string refused = "This connection type is no longer supported";
  // No steps are passed here, so the seam is empty and "http" is refused like a kind without a
  // check.
  EXPECT_EQ(check_source_connection(http, nullptr).error().text(), refused);
  int calls = 0;
  SourceCheckSteps steps;
  // The lambda stands in for the site check, so nothing is contacted. The counter shows that it
  // ran exactly once, and the root that the config arrived intact.
  steps.http_check = [&](const SourceConfig& c, const SecretBuffer*) -> Result<void> {
    ++calls;
    EXPECT_EQ(c.root, "http://127.0.0.1:9/");
    return ok();
  };
  EXPECT_TRUE(check_source_connection(http, nullptr, steps));
  EXPECT_EQ(calls, 1);
  // The seam is still filled, so "HTTP" would pass if kinds were matched without regard to case;
  // its refusal shows that the exact bytes count.
  for (const char* kind : {"local", "database", "HTTP", ""}) {
    SourceConfig c;
    c.kind = StoredKind<SourceKind>::parse(kind);
    EXPECT_EQ(check_source_connection(c, nullptr, steps).error().text(), refused) << kind;
  }
}

}  // namespace
}  // namespace moor::source

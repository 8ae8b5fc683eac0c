#include "moor-core/crypto/certificate_list.h"

#include <gtest/gtest.h>

#include <string>

#include "moor-core/testing/s3_peers.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::crypto {
namespace {

TEST(CertificateListTest, ReadsEveryCertificateOfAPemFile) {
  testing::TempDir dir;
  testing::LoopbackCertificate made;
  ASSERT_TRUE(testing::make_loopback_certificate(dir.path(), made));
  const std::string one = testing::read_file(made.cert);
  // Text around and between the blocks is skipped, as OpenSSL's own readers do.
  testing::write_file(dir / "two.pem", "# test CAs\n" + one + "\n" + one);
  const auto list = CertificateList::read_pem_file(dir / "two.pem");
  ASSERT_TRUE(list) << list.error().report();
  EXPECT_EQ((*list)->size(), 2U);
}

TEST(CertificateListTest, RefusesFilesThatAreNoCertificateList) {
  testing::TempDir dir;
  testing::write_file(dir / "empty.pem", "");
  testing::write_file(dir / "key.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
  testing::write_file(dir / "huge.pem", std::string((1 << 20) + 1, 'x'));
  struct Case {
    std::string name;
    std::string text;
  };
  const Case cases[] = {
      {"missing.pem",
       "could not read " + (dir / "missing.pem").string() + ": No such file or directory (os error 2)"},
      {"empty.pem", (dir / "empty.pem").string() + " holds no PEM certificate"},
      {"key.pem", (dir / "key.pem").string() + " holds no PEM certificate"},
      {"huge.pem", (dir / "huge.pem").string() + " is too large for a CA file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto list = CertificateList::read_pem_file(dir / c.name);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().chain_text(), c.text);
  }
}

}  // namespace
}  // namespace moor::crypto

// Interoperability with Debian's `age` tool (a real peer): files we write
// decrypt with it and files it writes decrypt with ours, for both recipient
// kinds. The tool reads passphrases only from a terminal, so those cases run
// it on a pseudo-terminal.
#include <filesystem>

#include <gtest/gtest.h>

#include "moor-core/crypto/age_error.h"
#include "moor-core/crypto/age_scrypt.h"
#include "moor-core/crypto/age_stream.h"
#include "moor-core/crypto/age_x25519.h"
#include "moor-core/crypto/random.h"
#include "moor-core/testing/age_files.h"
#include "moor-core/testing/require.h"
#include "moor-core/testing/run_process.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-core/testing/terminal_process.h"

namespace moor::crypto {
namespace {

namespace fs = std::filesystem;
using moor::testing::read_file;
using moor::testing::write_file;

constexpr const char* kAge = "/usr/bin/age";
constexpr const char* kAgeKeygen = "/usr/bin/age-keygen";
constexpr std::string_view kPassphrase = "correct horse battery staple";

class AgeToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MOOR_REQUIRE(fs::exists(kAge) && fs::exists(kAgeKeygen),
                 "the age tool is not installed (scripts/install-deps.sh --test)");
    // Three and a bit chunks, so chunk boundaries and the final flag count.
    m_plain.resize(3 * kAgeChunkSize + 1234);
    ASSERT_TRUE(random_bytes(std::span(reinterpret_cast<std::uint8_t*>(m_plain.data()), m_plain.size())));
  }

  std::string encrypt_ours(const AgeRecipient& recipient) {
    std::string out;
    StringSink sink(out);
    const AgeRecipient* list[] = {&recipient};
    auto writer = MUST(AgeWriter::create(sink, list));
    MUST(writer->write(as_bytes(m_plain)));
    MUST(writer->finish());
    return out;
  }

  static Result<std::string> decrypt_ours(const std::string& file, const AgeIdentity& identity) {
    return moor::testing::decrypt_age(file, identity);
  }

  moor::testing::TempDir m_dir;
  std::string m_plain;
};

TEST_F(AgeToolTest, X25519FilesCrossBothWays) {
  // A key made by the tool: its recipient text must equal ours.
  auto keygen = moor::testing::run_process({kAgeKeygen, "-o", (m_dir / "key.txt").string()});
  ASSERT_EQ(keygen.exit_status, 0) << keygen.err;
  std::string key_file = read_file(m_dir / "key.txt");
  std::size_t at = key_file.find("AGE-SECRET-KEY-1");
  ASSERT_NE(at, std::string::npos);
  auto identity = X25519Identity::parse(key_file.substr(at, 74));
  ASSERT_TRUE(identity.has_value());
  auto public_text = moor::testing::run_process({kAgeKeygen, "-y", (m_dir / "key.txt").string()});
  ASSERT_EQ(public_text.exit_status, 0);
  EXPECT_EQ(identity->recipient().to_string() + "\n", public_text.out);
  EXPECT_EQ(identity->to_string().view(), key_file.substr(at, 74));

  // Ours -> tool.
  write_file(m_dir / "ours.age", encrypt_ours(identity->recipient()));
  auto decrypted = moor::testing::run_process({kAge, "-d", "-i", (m_dir / "key.txt").string(), "-o",
                                               (m_dir / "ours.out").string(), (m_dir / "ours.age").string()});
  ASSERT_EQ(decrypted.exit_status, 0) << decrypted.err;
  EXPECT_TRUE(read_file(m_dir / "ours.out") == m_plain);

  // Tool -> ours, to a key of ours and with a second recipient beside it.
  auto mine = MUST(X25519Identity::generate());
  write_file(m_dir / "plain", m_plain);
  auto encrypted = moor::testing::run_process({kAge, "-r", public_text.out.substr(0, public_text.out.size() - 1),
                                               "-r", mine.recipient().to_string(), "-o",
                                               (m_dir / "tool.age").string(), (m_dir / "plain").string()});
  ASSERT_EQ(encrypted.exit_status, 0) << encrypted.err;
  auto plain = decrypt_ours(read_file(m_dir / "tool.age"), mine);
  ASSERT_TRUE(plain) << plain.error().text();
  EXPECT_TRUE(*plain == m_plain);
}

TEST_F(AgeToolTest, PassphraseFilesCrossBothWays) {
  // Ours (work factor 18, as project files use) -> tool.
  write_file(m_dir / "ours.age", encrypt_ours(ScryptRecipient(kPassphrase)));
  auto decrypted =
      moor::testing::run_in_terminal({kAge, "-d", "-o", (m_dir / "ours.out").string(), (m_dir / "ours.age").string()},
                                     {{"Enter passphrase", std::string(kPassphrase)}});
  ASSERT_EQ(decrypted.exit_status, 0) << decrypted.screen;
  EXPECT_TRUE(read_file(m_dir / "ours.out") == m_plain);

  // Tool -> ours.
  write_file(m_dir / "plain", m_plain);
  auto encrypted = moor::testing::run_in_terminal(
      {kAge, "-p", "-o", (m_dir / "tool.age").string(), (m_dir / "plain").string()},
      {{"Enter passphrase", std::string(kPassphrase)}, {"Confirm passphrase", std::string(kPassphrase)}});
  ASSERT_EQ(encrypted.exit_status, 0) << encrypted.screen;
  std::string file = read_file(m_dir / "tool.age");
  auto plain = decrypt_ours(file, ScryptIdentity(kPassphrase, 18));
  ASSERT_TRUE(plain) << plain.error().text();
  EXPECT_TRUE(*plain == m_plain);

  // The tool's work factor is 18: a reader that allows only 17 refuses it
  // before deriving anything, and a wrong passphrase is "no match".
  auto capped = decrypt_ours(file, ScryptIdentity(kPassphrase, 17));
  ASSERT_FALSE(capped);
  EXPECT_EQ(age_failure(capped.error()), AgeFailure::WorkFactor);
  auto wrong = decrypt_ours(file, ScryptIdentity("not the passphrase", 18));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(age_failure(wrong.error()), AgeFailure::NoMatch);
}

}  // namespace
}  // namespace moor::crypto

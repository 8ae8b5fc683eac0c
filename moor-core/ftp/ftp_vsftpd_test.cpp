// FTPS against a real vsftpd: explicit TLS with a test CA, data connections
// that must resume the control connection's TLS session, the tree walk and
// a whole archive over three lanes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <map>

#include "moor-core/base/ui_language.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/crypto/sha256.h"
#include "moor-core/ftp/ftp_connection.h"
#include "moor-core/ftp/ftp_listing.h"
#include "moor-core/ftp/ftp_test_support.h"
#include "moor-core/testing/ftp_peer.h"
#include "moor-core/transfer/transfer_event_sink.h"

namespace moor::ftp {
namespace {

using moor::testing::TempDir;
using moor::testing::write_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each test gets its own vsftpd peer and its own tree, which fill_tree writes only where a test
// needs files. The texts are pinned to English because the tests compare error messages literally.
class VsftpdTest : public ::testing::Test {
 protected:
  // Lays out four regular files, one of them empty and two in nested folders, plus a symlink. The
  // copy test expects exactly these four in the archive and the link among the excluded entries.
  void fill_tree() {
    const auto root = m_peer.data_dir();
    write_file(root / "a.txt", "alpha\n");
    write_file(root / "empty", "");
    m_big.resize(300000);
    // The bytes run 0, 138, 25 and so on, repeating every 251 bytes. As 251 is odd, neighbouring
    // blocks of a power-of-two size differ, so swapping two of them would change the digest.
    for (std::size_t i = 0; i < m_big.size(); ++i) m_big[i] = static_cast<char>((i * 7919) % 251);
    write_file(root / "sub/big.bin", m_big);
    write_file(root / "sub/deeper/c.txt", "gamma");
    std::filesystem::create_symlink("a.txt", root / "link");
    // The two entries are the access and the modification time, both in whole seconds since MDTM
    // digits are read without a fraction.
    const timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    utimensat(AT_FDCWD, (root / "a.txt").c_str(), times, 0);
  }
  SourceConfig settings() {
    return test::ftp_settings(SourceKind::Ftps, m_peer.port(), "anonymous", m_peer.ca_file().string());
  }

  UiLanguageScope m_english{kUiEnglish};
  moor::testing::VsftpdPeer m_peer;
  std::string m_big;
  SecretBuffer m_password{std::string_view("")};
};

TEST_F(VsftpdTest, CopiesTheTreeIntoAVerifiedArchiveOverThreeLanes) {
  MOOR_REQUIRE(test::ftp_peer_ready(m_peer), "FTP test peer did not start");
  fill_tree();
  std::vector<Event> events;
  // The sink has to be in place before the source is opened and assembled, so that the events of
  // the whole run are collected.
  TransferSinkScope sink([&](const Event& e) { events.push_back(e); });
  Result<FtpConnection> opened = open_ftp_source_checked(settings(), m_password);
  ASSERT_TRUE(opened) << opened.error().report() << m_peer.log();
  EXPECT_EQ(opened->canonical_root, "/");

  FtpSnapshotSource source(std::move(opened).value());
  TempDir archives("moor-ftp-archives-");
  Result<snapshot::StagedArchive> staged = test::assemble_ftp(source, archives.path());
  ASSERT_TRUE(staged) << staged.error().report() << m_peer.log();

  std::map<std::string, FileRecord> by_path;
  for (const FileRecord& f : staged->manifest.files) by_path[f.path] = f;
  // The four regular files; the symlink must not appear as a file, not even as a second copy of
  // a.txt.
  ASSERT_EQ(by_path.size(), 4u);
  EXPECT_EQ(by_path["a.txt"].sha256, crypto::sha256_hex("alpha\n"));
  EXPECT_EQ(by_path["empty"].sha256, crypto::sha256_hex(""));
  EXPECT_EQ(by_path["sub/big.bin"].size, m_big.size());
  EXPECT_EQ(by_path["sub/big.bin"].sha256, crypto::sha256_hex(m_big));
  // The file two folders down shows that the walk goes deeper than the first level.
  EXPECT_EQ(by_path["sub/deeper/c.txt"].sha256, crypto::sha256_hex("gamma"));
  // vsftpd answers MDTM: the archive keeps the server's times, not the download time.
  EXPECT_EQ(by_path["a.txt"].modified, 1700000000u);
  EXPECT_THAT(staged->manifest.excluded, ElementsAre("link"));

  std::size_t completed = 0;
  bool link_skipped = false;
  // A copied file must report completion once, so a total of 4 matches the manifest. The link must
  // be reported as skipped under its own path, besides being listed as excluded.
  for (const Event& e : events) {
    if (e.status == EventStatus::Completed) ++completed;
    if (e.status == EventStatus::Skipped && e.path == "link") link_skipped = true;
  }
  EXPECT_EQ(completed, 4u);
  EXPECT_TRUE(link_skipped);
}

TEST_F(VsftpdTest, RefusesACertificateThatNoTrustedRootSigned) {
  MOOR_REQUIRE(test::ftp_peer_ready(m_peer), "FTP test peer did not start");
  SourceConfig without_ca = settings();
  // With no CA file the context trusts the default paths alone, and the test CA is not among them.
  without_ca.ftp.ca_certificate.clear();
  Result<FtpConnection> opened = open_ftp_source_checked(without_ca, m_password);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().text(), "FTPS could not verify the TLS certificate or establish a secure connection");
  // The outer text is the general FTPS failure; OpenSSL's own reason is kept further down the
  // error chain.
  EXPECT_THAT(opened.error().chain_text(), HasSubstr("certificate verify failed"));
  // A certificate that fails verification would fail again on the next attempt, so the error must
  // not trigger a retry.
  EXPECT_FALSE(is_retryable(opened.error()));
}

TEST_F(VsftpdTest, AcceptsAnAddressThatTheCertificateNames) {
  MOOR_REQUIRE(test::ftp_peer_ready(m_peer), "FTP test peer did not start");
  SourceConfig by_address = settings();
  by_address.host = "127.0.0.1";  // in the certificate as an IP address, never sent as a server name
  Result<FtpConnection> opened = open_ftp_source_checked(by_address, m_password);
  EXPECT_TRUE(opened) << opened.error().report();
}

TEST_F(VsftpdTest, BrowsesSubfoldersWithDotEntries) {
  MOOR_REQUIRE(test::ftp_peer_ready(m_peer), "FTP test peer did not start");
  fill_tree();
  Result<FtpConnection> opened = open_ftp_source_checked(settings(), m_password);
  ASSERT_TRUE(opened) << opened.error().report();
  // Listing runs on the signed-in session that opening the source left in listing_session, so no
  // second sign-in is needed. The first path is the root, the second the folder to browse.
  Result<FtpSubfolders> folders = list_ftp_subfolders(*opened->listing_session, "/", std::string_view("/sub"));
  ASSERT_TRUE(folders) << folders.error().report();
  EXPECT_EQ(folders->path, "/sub");
  // big.bin lies in the same folder but is a file, so it is absent. The order is left open, since
  // the check is about which names appear.
  EXPECT_THAT(folders->names, ::testing::UnorderedElementsAre(".", "..", "deeper"));
  // The same session is used again after a successful listing, and a folder that does not exist
  // must come back as an error rather than as an empty list.
  Result<FtpSubfolders> missing = list_ftp_subfolders(*opened->listing_session, "/", std::string_view("/nope"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "The FTP folder is unavailable");
}

}  // namespace
}  // namespace moor::ftp

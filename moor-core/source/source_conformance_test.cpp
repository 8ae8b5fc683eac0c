// What every file source promises the archive, checked against each of them
// in turn: a local folder, a staging folder, a bundle (a database dump with
// a site), FTP (pyftpdlib), FTPS (vsftpd) and SFTP (OpenSSH), each peer real
// and on 127.0.0.1. Dropped connections
// come from the fault proxy between the client and the peer.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "moor-core/base/process_setup.h"
#include "moor-core/base/ui_language.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/crypto/sha256.h"
#include "moor-core/ftp/ftp_connection.h"
#include "moor-core/ftp/ftp_snapshot_source.h"
#include "moor-core/json/uuid.h"
#include "moor-core/retry/retry_policy.h"
#include "moor-core/sftp/sftp_source.h"
#include "moor-core/snapshot/archive_reader.h"
#include "moor-core/snapshot/incremental/snapshot_step.h"
#include "moor-core/snapshot/local_folder_source.h"
#include "moor-core/source/staged_sources.h"
#include "moor-core/testing/fault_proxy.h"
#include "moor-core/testing/ftp_peer.h"
#include "moor-core/testing/sshd_peer.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-core/texts/s3_texts.h"

namespace moor::source {
namespace {

namespace fs = std::filesystem;
using snapshot::SnapshotSource;
using snapshot::SourceFile;
using snapshot::SourceListing;
using Opened = Result<std::unique_ptr<SnapshotSource>>;

constexpr std::int64_t kListedTime = 1'600'000'000;
constexpr const char* kNoRegularFiles = "No regular files found; empty snapshots are not published";

// Retries at once, so a source that survives a drop by reconnecting does
// not wait out the rule's seconds.
RetryPolicy quick_retry() {
  return RetryPolicy([](std::chrono::milliseconds) { return ok(); });
}

std::string current_test_name() {
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return name;
}

// Each harness gives a folder the test fills (the source's root as the
// peer serves it) and opens the source on it, directly or through a port
// of the test's choosing (the fault proxy's).
// A folder on this machine: nothing to start, times and texts as listed.
class FolderHarness {
 public:
  static void set_up_suite() {}
  static void tear_down_suite() {}
  [[nodiscard]] static bool available() { return true; }
  [[nodiscard]] static bool lists_times() { return true; }
  [[nodiscard]] static const char* empty_text() { return kNoRegularFiles; }
  [[nodiscard]] static std::string part() { return {}; }

 protected:
  testing::TempDir m_dir{"moor-conformance-"};
};

class LocalHarness : public FolderHarness {
 public:
  [[nodiscard]] static const char* kind() { return "local"; }
  [[nodiscard]] fs::path folder() const { return m_dir.path(); }
  Opened open() { return std::unique_ptr<SnapshotSource>(new snapshot::LocalFolderSource(m_dir.path())); }
};

class StagedHarness : public FolderHarness {
 public:
  [[nodiscard]] static const char* kind() { return "staging folder"; }
  [[nodiscard]] fs::path folder() const { return m_dir.path() / "staged"; }
  Opened open() {
    // The staging folder is the source's own: it goes when the source goes.
    return std::unique_ptr<SnapshotSource>(
        new StagingFolderSource(ScratchDir(folder()), texts::kS3ObjectsAndVersionsWereReadInSequence));
  }
};

// A database dump with a local site: the site's files are the ones under
// the archive component "site"; the dump's lie beside them under "database".
class BundleHarness : public FolderHarness {
 public:
  [[nodiscard]] static const char* kind() { return "bundle"; }
  [[nodiscard]] static std::string part() { return "site"; }
  [[nodiscard]] fs::path folder() const { return m_dir.path() / "site"; }
  Opened open() {
    const fs::path dump_dir = m_dir.path() / "dump";
    testing::write_file(dump_dir / "shop.dump", "DUMP");
    DumpFolder dump{ScratchDir(dump_dir), {}};
    dump.summary.path = "database/shop.dump";
    return std::unique_ptr<SnapshotSource>(
        new BundleSource(std::move(dump), std::make_unique<snapshot::LocalFolderSource>(folder())));
  }
};

// FTP and FTPS: the connection as a backup opens it, root "/<test name>".
template <class Peer, bool kTls>
class FtpHarness {
 public:
  static void set_up_suite() { s_peer = std::make_unique<Peer>(); }
  static void tear_down_suite() { s_peer.reset(); }
  [[nodiscard]] static const char* kind() { return kTls ? "FTPS" : "FTP"; }
  [[nodiscard]] static SourceKind source_kind() { return kTls ? SourceKind::Ftps : SourceKind::Ftp; }
  // The archive asks the server for a file's time (MDTM) when it downloads
  // it; the listing leaves it 0.
  [[nodiscard]] static bool lists_times() { return false; }
  [[nodiscard]] static std::string part() { return {}; }
  // The FTP listing says so itself, before the common end checks.
  [[nodiscard]] static const char* empty_text() { return "The FTP folder contains no regular files"; }
  [[nodiscard]] bool available() const { return s_peer && s_peer->started(); }
  [[nodiscard]] fs::path folder() const { return s_peer->data_dir() / current_test_name(); }
  [[nodiscard]] std::uint16_t port() const { return s_peer->port(); }
  Opened open(std::uint16_t port = 0) {
    SourceConfig settings;
    settings.kind = kTls ? SourceKind::Ftps : SourceKind::Ftp;
    settings.host = "localhost";
    settings.port = port == 0 ? s_peer->port() : port;
    settings.username = kTls ? "anonymous" : "tester";
    settings.root = "/" + current_test_name();
    settings.ftp.ca_certificate = kTls ? s_peer->ca_file().string() : "";
    settings.ftp.allow_insecure = !kTls;
    settings.parallel_downloads = 1;
    Result<ftp::FtpConnection> opened = ftp::open_ftp_source_checked(settings, m_password);
    if (!opened) return std::move(opened).error();
    return std::unique_ptr<SnapshotSource>(new ftp::FtpSnapshotSource(std::move(opened).value()));
  }

 private:
  static inline std::unique_ptr<Peer> s_peer;
  SecretBuffer m_password{std::string_view(kTls ? "" : "secret")};
};

// Plain FTP with a password (pyftpdlib); FTPS with anonymous sign-in and
// TLS session reuse on data connections (vsftpd).
struct PlainFtpPeer : testing::PyftpdlibPeer {
  PlainFtpPeer() : PyftpdlibPeer(false) {}
};
using FtpPlainHarness = FtpHarness<PlainFtpPeer, false>;
using FtpsHarness = FtpHarness<testing::VsftpdPeer, true>;

class SftpHarness {
 public:
  static void set_up_suite() { testing::start_suite_sshd(); }
  static void tear_down_suite() { testing::stop_suite_sshd(); }
  [[nodiscard]] static const char* kind() { return "SFTP"; }
  [[nodiscard]] static SourceKind source_kind() { return SourceKind::Sftp; }
  [[nodiscard]] static bool lists_times() { return true; }
  [[nodiscard]] static std::string part() { return {}; }
  [[nodiscard]] static const char* empty_text() { return kNoRegularFiles; }
  [[nodiscard]] bool available() const { return testing::suite_sshd_started(); }
  [[nodiscard]] fs::path folder() const { return sshd().data_dir() / current_test_name(); }
  [[nodiscard]] std::uint16_t port() const { return sshd().port(); }
  Opened open(std::uint16_t port = 0) {
    SourceConfig c = testing::sftp_source_of(sshd(), folder().string());
    if (port != 0) c.port = port;
    c.parallel_downloads = 1;
    Result<std::unique_ptr<sftp::SftpSource>> opened = sftp::open_sftp_source(c, nullptr, quick_retry());
    if (!opened) return std::move(opened).error();
    return std::unique_ptr<SnapshotSource>(std::move(opened).value());
  }

 private:
  static testing::SshdPeer& sshd() { return *testing::suite_sshd(); }
};

template <class Harness>
class SourceConformanceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setup_process();
    Harness::set_up_suite();
  }
  static void TearDownTestSuite() { Harness::tear_down_suite(); }

  void SetUp() override {
    MOOR_REQUIRE(m_harness.available(), m_harness.kind() << " peer did not start");
    fs::create_directories(m_harness.folder());
  }

  // Writes a file below the source's root with a fixed modification time.
  void put(const std::string& relative, const std::string& content) {
    const fs::path path = m_harness.folder() / relative;
    testing::write_file(path, content);
    const timespec times[2] = {{kListedTime, 0}, {kListedTime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }

  std::unique_ptr<SnapshotSource> open_source() {
    Opened opened = m_harness.open();
    EXPECT_TRUE(opened) << opened.error().report();
    return opened ? std::move(opened).value() : nullptr;
  }

  // The listing of the files the test put, as paths below folder(): a
  // bundle's site part is unwrapped, its other parts set aside.
  static Result<SourceListing> list(SnapshotSource& source) {
    SourceListing listing = TRY(source.list_source_files([](std::uint64_t) {}));
    const std::string part = Harness::part();
    if (part.empty()) return listing;
    SourceListing inner;
    for (SourceFile& file : listing.files) {
      if (file.relative_path.front() != part) continue;
      file.relative_path.erase(file.relative_path.begin());
      inner.files.push_back(std::move(file));
    }
    return inner;
  }

  // The listed file's bytes as the archive reads them: exactly the listed
  // size (less when the source ends early), then finish().
  static Result<std::string> copy(SnapshotSource& source, SourceFile file) {
    if (const std::string part = Harness::part(); !part.empty()) {
      file.relative_path.insert(file.relative_path.begin(), part);
    }
    std::unique_ptr<snapshot::SourceFileReader> reader = TRY(source.open_source_file(file));
    std::string bytes(file.size, '\0');
    const std::size_t got = TRY(snapshot::read_full(*reader, std::as_writable_bytes(std::span(bytes))));
    bytes.resize(got);
    TRY(reader->finish());
    return bytes;
  }

  UiLanguageScope m_english{kUiEnglish};
  Harness m_harness;
};

using AllSources =
    ::testing::Types<LocalHarness, StagedHarness, BundleHarness, FtpPlainHarness, FtpsHarness, SftpHarness>;
class SourceNames {
 public:
  template <class T>
  static std::string GetName(int) {
    if constexpr (std::is_same_v<T, LocalHarness>) return "Local";
    if constexpr (std::is_same_v<T, StagedHarness>) return "Staged";
    if constexpr (std::is_same_v<T, BundleHarness>) return "Bundle";
    if constexpr (std::is_same_v<T, FtpPlainHarness>) return "Ftp";
    if constexpr (std::is_same_v<T, FtpsHarness>) return "Ftps";
    if constexpr (std::is_same_v<T, SftpHarness>) return "Sftp";
    return "Unknown";
  }
};
TYPED_TEST_SUITE(SourceConformanceTest, AllSources, SourceNames);

std::vector<std::vector<std::string>> paths_of(const SourceListing& listing) {
  std::vector<std::vector<std::string>> out;
  for (const SourceFile& f : listing.files) out.push_back(f.relative_path);
  return out;
}

// Sorted component by component by bytes: a folder's files come before a
// sibling file whose name extends the folder's, capitals before small
// letters. (No two names differ only in case: FTP refuses such a folder.)
TYPED_TEST(SourceConformanceTest, ListsEveryFileSortedByPathWithSizeAndTime) {
  this->put("b.txt", "bb");
  this->put("a.txt", "a");
  this->put("a/z.txt", "zzz");
  this->put("a/b/c.txt", "");
  this->put("Q.txt", "QQQQ");
  std::unique_ptr<SnapshotSource> source = this->open_source();
  ASSERT_NE(source, nullptr);
  Result<SourceListing> listing = this->list(*source);
  ASSERT_TRUE(listing) << listing.error().report();
  using P = std::vector<std::string>;
  EXPECT_EQ(paths_of(*listing),
            (std::vector<P>{P{"Q.txt"}, P{"a", "b", "c.txt"}, P{"a", "z.txt"}, P{"a.txt"}, P{"b.txt"}}));
  const std::vector<std::uint64_t> sizes{4, 0, 3, 1, 2};
  for (std::size_t i = 0; i < listing->files.size() && i < sizes.size(); ++i) {
    SCOPED_TRACE(snapshot::archive_path_of(listing->files[i]));
    EXPECT_EQ(listing->files[i].size, sizes[i]);
    EXPECT_EQ(listing->files[i].modified, this->m_harness.lists_times() ? kListedTime : 0);
  }
  EXPECT_TRUE(listing->excluded.empty());
}

TYPED_TEST(SourceConformanceTest, AnEmptySourceIsRefused) {
  fs::create_directories(this->m_harness.folder() / "only/folders");
  std::unique_ptr<SnapshotSource> source = this->open_source();
  ASSERT_NE(source, nullptr);
  Result<SourceListing> listing = this->list(*source);
  ASSERT_FALSE(listing);
  EXPECT_EQ(listing.error().text(), this->m_harness.empty_text());
}

// Every listed file reads back byte for byte, the empty one and one of
// several megabytes (many reads, for remote sources many packets) included.
TYPED_TEST(SourceConformanceTest, CopiesEveryListedFileByteForByte) {
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) % 251);
  this->put("big.bin", big);
  this->put("empty", "");
  this->put("dir/small.txt", "small\n");
  std::unique_ptr<SnapshotSource> source = this->open_source();
  ASSERT_NE(source, nullptr);
  Result<SourceListing> listing = this->list(*source);
  ASSERT_TRUE(listing) << listing.error().report();
  ASSERT_EQ(listing->files.size(), 3U);
  const std::vector<std::string> expected{big, "small\n", ""};  // big.bin, dir/small.txt, empty
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(snapshot::archive_path_of(listing->files[i]));
    Result<std::string> bytes = this->copy(*source, listing->files[i]);
    ASSERT_TRUE(bytes) << bytes.error().report();
    EXPECT_TRUE(*bytes == expected[i]) << "size " << bytes->size() << " instead of " << expected[i].size();
  }
}

// The longest name Linux allows (255 bytes, here mostly two-byte letters)
// and names with spaces and signs that protocols quote or split on.
TYPED_TEST(SourceConformanceTest, NamesAtTheLimitsComeBackExactly) {
  std::string longest;
  while (longest.size() < 254) longest += "ж";
  longest += "x";
  ASSERT_EQ(longest.size(), 255U);
  const std::vector<std::string> names{"-dash first", "100% #1 & [x].txt", "two  spaces", longest};
  for (const std::string& name : names) this->put("n/" + name, name);
  std::unique_ptr<SnapshotSource> source = this->open_source();
  ASSERT_NE(source, nullptr);
  Result<SourceListing> listing = this->list(*source);
  ASSERT_TRUE(listing) << listing.error().report();
  ASSERT_EQ(listing->files.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(listing->files[i].relative_path, (std::vector<std::string>{"n", names[i]}));
    Result<std::string> bytes = this->copy(*source, listing->files[i]);
    ASSERT_TRUE(bytes) << bytes.error().report();
    EXPECT_EQ(*bytes, names[i]);
  }
}

// A file cut short between the listing and the copy is never padded: the
// copy comes out short or fails, so the archive can tell.
TYPED_TEST(SourceConformanceTest, AFileThatShrinksDuringTheCopyIsNeverPadded) {
  this->put("log.txt", std::string(100000, 'L'));
  std::unique_ptr<SnapshotSource> source = this->open_source();
  ASSERT_NE(source, nullptr);
  Result<SourceListing> listing = this->list(*source);
  ASSERT_TRUE(listing) << listing.error().report();
  ASSERT_EQ(listing->files.size(), 1U);
  this->put("log.txt", "short now");
  Result<std::string> bytes = this->copy(*source, listing->files[0]);
  if (bytes) {
    EXPECT_LT(bytes->size(), listing->files[0].size);
    EXPECT_EQ(*bytes, std::string("short now").substr(0, bytes->size()));
  } else {
    EXPECT_NE(bytes.error().kind(), ErrorKind::Cancelled) << bytes.error().report();
  }
}

// A Stop ends the listing with Cancelled in its chain, never with an error
// of the source's own; a copy started after it either stops the same way or
// (a local file, where the archive checks between blocks) reads whole.
TYPED_TEST(SourceConformanceTest, AStopEndsListingAndCopyAsCancelled) {
  this->put("f.txt", "f");
  std::unique_ptr<SnapshotSource> source = this->open_source();
  ASSERT_NE(source, nullptr);
  Result<SourceListing> listing = this->list(*source);
  ASSERT_TRUE(listing) << listing.error().report();
  CancelTokenPtr token = CancelToken::create();
  CancelScope scope(token);
  token->request_cancel();
  Result<SourceListing> again = this->list(*source);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().chain_has(ErrorKind::Cancelled)) << again.error().report();
  EXPECT_EQ(again.error().text(), "The user stopped the backup");
  EXPECT_FALSE(is_retryable(again.error()));
  Result<std::string> bytes = this->copy(*source, listing->files[0]);
  if (bytes) {
    EXPECT_EQ(*bytes, "f");
  } else {
    EXPECT_TRUE(bytes.error().chain_has(ErrorKind::Cancelled)) << bytes.error().report();
  }
}

// Remote sources only: the connection drops in the middle of a copy.
template <class Harness>
class RemoteSourceConformanceTest : public SourceConformanceTest<Harness> {};
using RemoteSources = ::testing::Types<FtpPlainHarness, FtpsHarness, SftpHarness>;
TYPED_TEST_SUITE(RemoteSourceConformanceTest, RemoteSources, SourceNames);

// A drop is either survived (the source reconnects and the bytes are whole)
// or reported as an error the retry rule repeats; never wrong bytes, never a
// final error.
TYPED_TEST(RemoteSourceConformanceTest, ADroppedConnectionIsSurvivedOrRetryable) {
  std::string big(2 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 31) % 253);
  this->put("big.bin", big);
  testing::FaultProxy proxy(this->m_harness.port());
  Opened opened = this->m_harness.open(proxy.port());
  ASSERT_TRUE(opened) << opened.error().report();
  SnapshotSource& source = **opened;
  Result<SourceListing> listing = this->list(source);
  ASSERT_TRUE(listing) << listing.error().report();
  ASSERT_EQ(listing->files.size(), 1U);
  // Twenty bytes into the next reply: inside the first answer of either protocol.
  proxy.cut_after(20);
  Result<std::string> bytes = this->copy(source, listing->files[0]);
  if (bytes) {
    EXPECT_TRUE(*bytes == big) << "size " << bytes->size();
  } else {
    EXPECT_TRUE(is_retryable(bytes.error())) << bytes.error().report();
  }
  EXPECT_EQ(proxy.cuts(), 1);
}

// An emptied file just before an unchanged file too large for the
// incremental's window (so its entry is written, found unchanged and taken
// back): the incremental archive passes its check and holds the right
// digest for every file. The large file lies in a subfolder, so that a
// source that copies while it walks, in the server's order of a folder's
// names, also meets the emptied file first.
TYPED_TEST(RemoteSourceConformanceTest, AnIncrementalAfterAFileIsEmptiedPassesItsCheck) {
  std::string big(1000000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7) % 251);
  this->put("a", "x");
  this->put("sub/b", big);
  const testing::TempDir archive_dir("moor-conformance-archives-");
  const fs::path archives = archive_dir.path();
  auto snapshot = [&](const std::optional<std::string>& base) {
    std::unique_ptr<SnapshotSource> source = this->open_source();
    snapshot::SnapshotProgress progress;
    return snapshot::create_snapshot_archive(*source, "profile-1", TypeParam::source_kind(), archives,
                                             Uuid::random().to_string(), base, progress,
                                             snapshot::format_checks_only());
  };
  const Result<snapshot::SnapshotArchive> full = snapshot(std::nullopt);
  ASSERT_TRUE(full) << full.error().report();
  this->put("a", "");
  const Result<snapshot::SnapshotArchive> next = snapshot(full->manifest.id);
  ASSERT_TRUE(next) << next.error().report();
  EXPECT_EQ(next->manifest.base_id, full->manifest.id);
  EXPECT_EQ(next->manifest.inherited, std::set<std::string>{"sub/b"});
  std::map<std::string, std::string> digests;
  for (const FileRecord& record : next->manifest.files) digests[record.path] = record.sha256;
  const std::map<std::string, std::string> expected = {{"a", crypto::sha256_hex("")},
                                                       {"sub/b", crypto::sha256_hex(big)}};
  EXPECT_EQ(digests, expected);
  const auto checked =
      snapshot::check_snapshot_archive(next->path, nullptr, std::nullopt, snapshot::format_checks_only());
  EXPECT_TRUE(checked) << checked.error().report();
}

}  // namespace
}  // namespace moor::source

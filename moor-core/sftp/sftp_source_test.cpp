// The SFTP source against a real OpenSSH server on 127.0.0.1
// (testing/sshd_peer.h); dropped connections come from a relay of the test's
// own that cuts the stream after a number of bytes (testing/fault_proxy.h).
#include "moor-core/sftp/sftp_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "moor-core/base/ui_language.h"
#include "moor-core/crypto/sha256.h"
#include "moor-core/retry/retry_notice.h"
#include "moor-core/sftp/sftp_file_reader.h"
#include "moor-core/sftp/sftp_listing.h"
#include "moor-core/snapshot/archive_assembly.h"
#include "moor-core/source/archive_check_table.h"
#include "moor-core/testing/fault_proxy.h"
#include "moor-core/testing/sshd_peer.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::sftp {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// The same seed gives the same bytes on each run, so a failure can be repeated; different seeds
// give the tests different contents of equal length.
std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(gen());
  return out;
}

// Waits recorded instead of slept, so the retry rule runs at full speed.
struct RecordedWaits {
  std::vector<std::chrono::milliseconds> waits;
  // The policy keeps a pointer to this object, so the object has to outlive every source opened
  // with it. Returning ok at once lets the next attempt start without a delay.
  RetryPolicy policy() {
    return RetryPolicy([this](std::chrono::milliseconds d) -> Result<void> {
      waits.push_back(d);
      return ok();
    });
  }
};

// Gives each test its own folder on the served disk, a configuration pointing at it and a source
// opened with recorded waits. Tests change the files directly on the local disk and then look at
// them through SFTP.
class SftpSourceTest : public testing::SshdSuite<> {
 protected:
  void SetUp() override {
    SshdSuite::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here before the server is used.
    if (IsSkipped() || HasFatalFailure()) return;
    m_root = sshd().data_dir() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(m_root);
  }

  // Port 0 keeps the server's own port; another value sends the traffic through a relay. One
  // download at a time is the default, so a test that wants lanes has to ask for them.
  SourceConfig config(std::uint16_t port = 0) const {
    SourceConfig c = testing::sftp_source_of(sshd(), m_root.string());
    if (port != 0) c.port = port;
    c.parallel_downloads = 1;
    return c;
  }

  std::unique_ptr<SftpSource> open(const SourceConfig& c) {
    auto source = open_sftp_source(c, nullptr, m_waits.policy());
    // An ASSERT cannot be used in a function that returns a value, so a failure is noted here and
    // null returned; callers assert on the pointer before using it.
    EXPECT_TRUE(source) << source.error().report();
    return source ? std::move(*source) : nullptr;
  }

  // Builds the record a listing would give, from the local file's size and modification time, so a
  // reader can be opened without walking the tree first.
  static snapshot::SourceFile listed(const fs::path& path, const std::vector<std::string>& relative) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return snapshot::SourceFile{relative, static_cast<std::uint64_t>(info.st_size), info.st_mtime};
  }

  fs::path m_root;
  RecordedWaits m_waits;
  // The expected error texts are English, so the language is held for the fixture's whole life.
  UiLanguageScope m_english{kUiEnglish};
};

TEST_F(SftpSourceTest, ListsTreeSortedWithLinksAndSpecialFilesExcluded) {
  write_file(m_root / "b.txt", "beta");
  write_file(m_root / "a/nested.bin", std::string(70000, 'x'));
  write_file(m_root / "a.txt", "");
  fs::create_symlink(m_root / "b.txt", m_root / "link");
  ::mkfifo((m_root / "a/pipe").c_str(), 0600);
  auto source = open(config());
  ASSERT_TRUE(source);
  std::vector<std::uint64_t> found;
  auto listing = source->list_source_files([&](std::uint64_t n) { found.push_back(n); });
  ASSERT_TRUE(listing) << listing.error().report();
  std::vector<std::string> paths;
  for (const auto& f : listing->files) paths.push_back(snapshot::archive_path_of(f));
  // A file in folder "a" sorts before "a.txt".
  EXPECT_EQ(paths, (std::vector<std::string>{"a/nested.bin", "a.txt", "b.txt"}));
  EXPECT_EQ(listing->files[0].size, 70000u);
  EXPECT_EQ(listing->files[0].modified, listed(m_root / "a/nested.bin", {}).modified);
  // Only the set of excluded paths is checked, not their order, so they are sorted before the
  // comparison.
  std::sort(listing->excluded.begin(), listing->excluded.end());
  EXPECT_EQ(listing->excluded, (std::vector<std::string>{"a/pipe", "link"}));
  // The count covers regular files only: the empty a.txt is one of the 3, the link and the pipe
  // are not.
  EXPECT_EQ(found.back(), 3u);
}

TEST_F(SftpSourceTest, RootRules) {
  write_file(m_root / "real/file", "x");
  fs::create_symlink(m_root / "real", m_root / "alias");
  SourceConfig through_link = config();
  through_link.root = (m_root / "alias").string();
  auto source = open(through_link);
  ASSERT_TRUE(source);
  // The connection holds the resolved folder, not the link that was configured.
  EXPECT_EQ(source->connection()->root, (m_root / "real").string());

  SourceConfig file_root = config();
  file_root.root = (m_root / "real/file").string();
  auto refused = open_sftp_source(file_root, nullptr, m_waits.policy());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "SFTP root must be a directory");

  SourceConfig unconfirmed = config();
  unconfirmed.host_key.clear();
  // This refusal and the next come from the checks ahead of the connection, so no retry policy is
  // needed to keep the test fast.
  EXPECT_EQ(open_sftp_source(unconfirmed, nullptr).error().text(), "Confirm the server fingerprint first");
  SourceConfig relative = config();
  relative.root = "data";
  EXPECT_EQ(open_sftp_source(relative, nullptr).error().text(),
            "Choose a folder on the server or enter an absolute path");
}

TEST_F(SftpSourceTest, BadNamesAndDepthEndTheWalk) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* text;
  };
  std::string deep;
  // Gives 65 nested folders, one more than the walk accepts.
  for (int i = 0; i < 65; ++i) deep += "d/";
  // A backslash is refused with a different message from the other bad names. The raw strings hold
  // the escapes as visible characters: a line feed in the name is expected as a backslash followed
  // by n, while a backslash in the name is shown as it is.
  const Case cases[] = {
      {"colon", [](const fs::path& r) { write_file(r / "a:b", "x"); }, "Filename is not portable: a:b"},
      {"backslash", [](const fs::path& r) { write_file(r / "a\\b", "x"); }, "Invalid server filename: a\\b"},
      // Listed names are shown with their control characters escaped.
      {"line feed and terminal colour", [](const fs::path& r) { write_file(r / "a\nb\x1b[31m", "x"); },
       R"(Filename is not portable: a\nb\x1b[31m)"},
      {"backslash and escape", [](const fs::path& r) { write_file(r / "a\\b\x1b", "x"); },
       R"(Invalid server filename: a\b\x1b)"},
      {"depth 65", [&](const fs::path& r) { write_file(r / deep / "f", "x"); }, "Directory nesting limit exceeded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own root, because a bad name left by one case would also end the walk of
    // the next.
    const fs::path root = m_root / c.name;
    c.make(root);
    SourceConfig cfg = config();
    cfg.root = root.string();
    auto source = open(cfg);
    ASSERT_TRUE(source);
    auto listing = source->list_source_files({});
    ASSERT_FALSE(listing);
    EXPECT_EQ(listing.error().text(), c.text) << listing.error().report();
  }
  // A trailing dot or space is accepted here, and 64 levels are walked.
  const fs::path ok_root = m_root / "fine";
  write_file(ok_root / "name." / "x ", "x");
  // Dropping the first two characters removes one "d/" of the 65, which leaves exactly 64 folders
  // above the file.
  write_file(ok_root / deep.substr(2) / "f", "x");
  SourceConfig cfg = config();
  cfg.root = ok_root.string();
  auto source = open(cfg);
  ASSERT_TRUE(source);
  auto listing = source->list_source_files({});
  ASSERT_TRUE(listing) << listing.error().report();
  EXPECT_EQ(listing->files.size(), 2u);
}

// The whole snapshot step over the source: walked and copied over four lanes,
// or listed and copied one by one.
TEST_F(SftpSourceTest, SnapshotOverLanesAndSequentially) {
  std::map<std::string, std::string> files;
  // Mixes sizes so that small and large files share a batch: f0 has 0 bytes, f1 301000, f2 602000
  // and f3 3000 again. The index is also the seed, so the contents differ.
  for (int i = 0; i < 10; ++i) files["f" + std::to_string(i)] = random_bytes(1000 * i + 300000 * (i % 3), i);
  files["sub/deeper/last"] = random_bytes(12345, 99);
  files["empty"] = "";
  for (const auto& [path, content] : files) write_file(m_root / path, content);
  testing::TempDir archives("moor-sftp-archives-");
  // With 4 lanes the archive is assembled while walking; with 1 the tree is listed first and read
  // through open_source_file. Both must give the same records.
  for (std::uint64_t lanes : {4u, 1u}) {
    SCOPED_TRACE(lanes);
    SourceConfig cfg = config();
    cfg.parallel_downloads = lanes;
    auto source = open(cfg);
    ASSERT_TRUE(source);
    snapshot::SnapshotProgress progress;
    progress.sftp = true;
    // Both archives go into the same folder and are named by their id, so the two passes need
    // different ones.
    const std::string id =
        lanes == 4 ? "11111111-1111-4111-8111-111111111111" : "22222222-2222-4222-8222-222222222222";
    auto staged = snapshot::assemble_snapshot_archive(*source, "p", SourceKind::Sftp, archives.path(), id, lanes == 4,
                                                      progress, source::archive_check_table());
    ASSERT_TRUE(staged) << staged.error().report();
    ASSERT_EQ(staged->manifest.files.size(), files.size());
    for (const FileRecord& record : staged->manifest.files) {
      SCOPED_TRACE(record.path);
      // Has to stop the test here: the map lookups below would insert an empty entry for an
      // unknown path.
      ASSERT_TRUE(files.contains(record.path));
      EXPECT_EQ(record.sha256, crypto::sha256_hex(files[record.path]));
      EXPECT_EQ(record.size, files[record.path].size());
    }
    EXPECT_EQ(staged->manifest.consistency,
              "This file snapshot excludes the database and was taken while the site was running. If an SFTP file "
              "grows during the backup, Дорби saves its original length and checks the saved range again with "
              "SHA-256");
  }
}

// Reads a 10 MiB file through a relay that can cut the connection, with the first half already
// copied when the cut is armed. The tests then follow the reader through its reconnects.
class ResumeTest : public SftpSourceTest {
 protected:
  void SetUp() override {
    SftpSourceTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    m_content = random_bytes(10 * 1024 * 1024, 7);
    m_file = m_root / "big.bin";
    write_file(m_file, m_content);
    m_proxy = std::make_unique<testing::FaultProxy>(sshd().port());
    // The source is given the relay's port, so its reconnects pass through the relay as well.
    m_source = open(config(m_proxy->port()));
    ASSERT_TRUE(m_source);
  }

  // Opens the file and reads the first half through the relay.
  RemoteFileReader open_half_read() {
    RemoteFileReader reader =
        MUST(RemoteFileReader::open(m_source->connection(), listed(m_file, {"big.bin"}), "open"));
    // The loop stops at the first read that reaches 5 MiB. A read adds at most 64 KiB, so nearly
    // half the file is still to come when a test arms the cut.
    std::vector<std::byte> buffer(64 * 1024);
    while (reader.bytes_read() < m_content.size() / 2) MUST(reader.read(buffer));
    return reader;
  }

  static Result<void> read_rest(RemoteFileReader& reader) {
    std::vector<std::byte> buffer(64 * 1024);
    // A read of 0 bytes is the end of the file; an error leaves through TRY, so ok means the rest
    // was read.
    while (TRY(reader.read(buffer)) > 0) {
    }
    return ok();
  }

  std::string m_content;
  fs::path m_file;
  std::unique_ptr<testing::FaultProxy> m_proxy;
  std::unique_ptr<SftpSource> m_source;
  std::vector<std::pair<std::string, unsigned>> m_notices;
  // Declared after m_notices and so destroyed before it: no notice can arrive once the vector is
  // gone.
  RetryNoticeScope m_notice_scope{[this](std::string_view label, unsigned n) { m_notices.emplace_back(label, n); }};
};

TEST_F(ResumeTest, DroppedConnectionResumesAfterCheckingTheCopiedPart) {
  RemoteFileReader reader = open_half_read();
  // About 5 MiB are still unread, so the cut after 100 KiB falls well inside the remaining copy.
  m_proxy->cut_after(100 * 1024);
  ASSERT_TRUE(read_rest(reader));
  EXPECT_EQ(m_proxy->cuts(), 1);
  EXPECT_EQ(reader.reconnects(), 1u);
  // The digest covers the bytes from before and after the drop, so a gap or a repeated range at
  // the seam would change it.
  EXPECT_EQ(reader.digest_hex(), crypto::sha256_hex(m_content));
  EXPECT_EQ(m_notices,
            (std::vector<std::pair<std::string, unsigned>>{{"Reconnecting over SFTP and checking the file", 1}}));
  // The single reconnect asked for one wait of 3 seconds, which was recorded and not slept.
  EXPECT_EQ(m_waits.waits, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(3)}));
  EXPECT_TRUE(finish_sftp_download(m_source->connection(), "big.bin", reader));
}

TEST_F(ResumeTest, ChangedOrTruncatedFileIsNeverResumed) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
    const char* text;
  };
  const Case cases[] = {
      {"rewritten",
       [](const fs::path& f) {
         // Opening for both reading and writing keeps the file's length. The 7 bytes replaced lie
         // at the start, in the half already copied, so the size gives nothing away and only
         // comparing the content shows the change.
         std::fstream(f, std::ios::in | std::ios::out | std::ios::binary).write("CHANGED", 7);
       },
       "The SFTP file content changed after a disconnect. Дорби stopped the backup"},
      {"truncated", [](const fs::path& f) { fs::resize_file(f, 1000); },
       "The SFTP file shrank or changed type. Start the backup again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Restores the full original, since the previous case has changed or shortened it.
    write_file(m_file, m_content);
    RemoteFileReader reader = open_half_read();
    m_proxy->cut_after(100 * 1024, [&] { c.change(m_file); });
    Result<void> rest = read_rest(reader);
    ASSERT_FALSE(rest);
    EXPECT_EQ(rest.error().text(), c.text);
  }
}

TEST_F(ResumeTest, FourthDropEndsTheCopy) {
  RemoteFileReader reader = open_half_read();
  m_proxy->cut_after(100 * 1024, {}, true);
  Result<void> rest = read_rest(reader);
  ASSERT_FALSE(rest);
  // Three reconnects are used up, and the drop after them is returned to the caller even though
  // its error is still of the retryable kind.
  EXPECT_EQ(reader.reconnects(), 3u);
  EXPECT_TRUE(is_retryable(rest.error())) << rest.error().report();
}

// A file that only grew is accepted with the digest of its original length. One with the same size
// but a new time is read again, and its different bytes discard the snapshot.
TEST_F(SftpSourceTest, EndCheckTrustsSizeAndTimeThenTheContent) {
  const fs::path file = m_root / "f.bin";
  const std::string content = random_bytes(200000, 3);
  auto source = open(config());
  ASSERT_TRUE(source);
  struct Case {
    const char* name;
    std::function<void()> change;  // after the copy, before the end check
    const char* text;              // empty: accepted
  };
  const Case cases[] = {
      {"grew", [&] { std::ofstream(file, std::ios::app) << "appended"; }, ""},
      {"same size, new time and bytes",
       [&] {
         write_file(file, random_bytes(200000, 4));
         // Leaves the access time alone and sets the modification time to second 1000, so it
         // differs from the listed one even when the rewrite falls within the same second.
         const timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
         ::utimensat(AT_FDCWD, file.c_str(), times, 0);
       },
       "Source changed while reading f.bin; snapshot discarded"},
      {"replaced by a link",
       [&] {
         fs::remove(file);
         fs::create_symlink("/etc/hostname", file);
       },
       "Source type changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A case may leave a link at this path, and writing through it would change the link's target.
    // On the first pass nothing is there, which remove accepts.
    fs::remove(file);
    write_file(file, content);
    RemoteFileReader reader = MUST(RemoteFileReader::open(source->connection(), listed(file, {"f.bin"}), "open"));
    std::vector<std::byte> buffer(50000);
    while (MUST(reader.read(buffer)) > 0) {
    }
    c.change();
    auto finished = finish_sftp_download(source->connection(), "f.bin", reader);
    if (std::string(c.text).empty()) {
      ASSERT_TRUE(finished) << finished.error().report();
      // Compared with the original content, without the appended bytes.
      EXPECT_EQ(*finished, crypto::sha256_hex(content));
    } else {
      ASSERT_FALSE(finished);
      EXPECT_EQ(finished.error().text(), c.text);
    }
  }
}

// A connection made ahead of the job is taken over only if it fits the job's settings. The host
// differs here and is refused; a different number of downloads is no obstacle.
TEST_F(SftpSourceTest, PreparedConnectionForAnotherHostIsClosed) {
  write_file(m_root / "f", "x");
  SftpConnection prepared = MUST(connect_sftp(config(), nullptr));
  SourceConfig job = config();
  job.host = "localhost";
  auto refused = reuse_sftp_session(std::move(prepared), job);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "The SFTP root changed after reconnecting");

  // The first connection was moved into the refused call, so the second half needs a new one.
  SftpConnection again = MUST(connect_sftp(config(), nullptr));
  job = config();
  job.parallel_downloads = 3;
  auto reused = reuse_sftp_session(std::move(again), job);
  ASSERT_TRUE(reused) << reused.error().report();
  EXPECT_EQ((*reused)->root, m_root.string());
  // The reused cell carries the job's configuration: 3 downloads, not the 1 it was connected with.
  EXPECT_EQ((*reused)->config.parallel_downloads, 3u);
}

}  // namespace
}  // namespace moor::sftp

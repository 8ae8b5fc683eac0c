/*
 * Runs whole batches over two scripted lanes and checks what reaches an archive-like consumer. One
 * lane writes its content in a single call, the other goes through write_listed_content, so both
 * ways of filling the stream are covered. The lanes record the index, count, read sizes and
 * downloads they saw, and the tests compare these after the batch has returned.
 */
#include "moor-core/parallel/transfer_lane.h"

#include <cstring>

#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/parallel/lane_test_support.h"

namespace moor {
namespace {

using lanes_test::Appended;

// Stands in for a remote connection that streams a whole file itself (the
// FTP lanes, tested against a live server in their module). This checks
// only what the batch adds.
class StreamingLane final : public TransferLane {
 public:
  explicit StreamingLane(std::string content) : m_content(std::move(content)) {}
  Result<std::string> download_file(const BatchRecord& file, std::uint64_t index, std::uint64_t count,
                                    LaneStreamWriter& writer) override {
    m_seen_index = index;
    m_seen_count = count;
    // One more than the listed time, so a test can tell the lane's metadata from the value in the
    // listing.
    TRY(send_lane_chunk(writer, LaneMetadata{file.modified + 1}));
    TRY(write_lane_stream(writer, lanes_test::bytes_of(m_content)));
    // A fixed text instead of a hash shows that the batch hands on whatever digest the lane
    // returned.
    return std::string("streamed-digest");
  }
  std::string m_content;
  std::uint64_t m_seen_index = 0;
  std::uint64_t m_seen_count = 0;
};

// Stands in for a remote file read piece by piece (the SFTP lanes): a reset
// after `fail_at` bytes scripts a dropped connection, which a live server
// cannot be made to do at an exact offset.
class ReadingLane final : public TransferLane {
 public:
  ReadingLane(std::string content, std::size_t fail_at) : m_content(std::move(content)), m_fail_at(fail_at) {}
  Result<std::string> download_file(const BatchRecord& file, std::uint64_t, std::uint64_t,
                                    LaneStreamWriter& writer) override {
    ++m_downloads;
    // The language test runs two batches on the same lane; without this reset the second would
    // start where the first one failed.
    m_pos = 0;
    TRY(send_lane_chunk(writer, LaneMetadata{file.modified}));
    TRY(write_listed_content([this](std::span<std::byte> buffer) { return read(buffer); }, file, 8 * 1024, writer));
    // The end check that write_listed_content counts on, since that call succeeds even when the
    // file ends early.
    if (m_pos != file.size) return Error("short read");
    return std::string("read-digest");
  }
  int m_downloads = 0;
  std::size_t m_largest_read = 0;

 private:
  Result<std::size_t> read(std::span<std::byte> buffer) {
    // Records the size asked for, not the bytes returned, so it shows the piece limit even when
    // the content is short.
    m_largest_read = std::max(m_largest_read, buffer.size());
    // Tested only at the start of a read, so the reset comes at the first read that begins at or
    // past m_fail_at; a read that crosses the offset still delivers its bytes. SIZE_MAX turns the
    // reset off.
    if (m_pos >= m_fail_at) return Error(ErrorKind::ConnectionReset, "Connection reset by peer");
    const std::size_t n = std::min(buffer.size(), m_content.size() - m_pos);
    std::memcpy(buffer.data(), m_content.data() + m_pos, n);
    m_pos += n;
    return n;
  }
  std::string m_content;
  std::size_t m_fail_at;
  std::size_t m_pos = 0;
};

std::vector<BatchRecord> records_for(const std::vector<std::size_t>& sizes) {
  std::vector<BatchRecord> out;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    // Record i gets the time 1000 + i and the archive path "files/r" plus i; the expected times
    // and error texts below depend on both.
    out.push_back(
        {"r" + std::to_string(i), sizes[i], 1000 + static_cast<std::int64_t>(i), "files/r" + std::to_string(i)});
  }
  return out;
}

TEST(TransferLaneTest, BatchSendsTheDownloadsDigest) {
  StreamingLane lane("hello ftp");
  std::vector<TransferLane*> lanes{&lane};
  const std::vector<BatchRecord> records = records_for({9});
  auto r = run_transfer_lane_batch(lanes, LaneBatchFiles{records, 7, 12}, lanes_test::append_like_archive);
  ASSERT_TRUE(r) << r.error().report();
  EXPECT_EQ((*r)[0].content, "hello ftp");
  EXPECT_EQ((*r)[0].sha256, "streamed-digest");
  // The listing says 1000 and StreamingLane adds 1.
  EXPECT_EQ((*r)[0].modified, 1001);
  EXPECT_EQ(lane.m_seen_index, 7U);
  EXPECT_EQ(lane.m_seen_count, 12U);
}

TEST(TransferLaneTest, ListedContentGoesInPiecesUpToTheListedSize) {
  const std::string big = lanes_test::make_content(30'000, 's');
  // The tail would be delivered if it were asked for, so equal content proves that the copy stops
  // at 30,000 bytes.
  ReadingLane a(big + "beyond the listed size", SIZE_MAX);
  ReadingLane b("tiny", SIZE_MAX);
  std::vector<TransferLane*> lanes{&a, &b, nullptr};  // a spare lane is never touched
  const std::vector<BatchRecord> records = records_for({big.size(), 4});
  auto r = run_transfer_lane_batch(lanes, LaneBatchFiles{records, 1, 2}, lanes_test::append_like_archive);
  ASSERT_TRUE(r) << r.error().report();
  EXPECT_TRUE((*r)[0].content == big);
  EXPECT_EQ((*r)[0].modified, 1000);
  EXPECT_EQ((*r)[1].sha256, "read-digest");
  // The 30,000 bytes are asked for as three reads of 8192 and a last one of 5424.
  EXPECT_EQ(a.m_largest_read, 8U * 1024);
  EXPECT_EQ(a.m_downloads, 1);
}

TEST(TransferLaneTest, ACopyFailureNamesTheFileInTheWorkersLanguage) {
  // Reads start at 0, 8192 and 16,384; the third is the first to begin past 10,000 and gets the
  // reset.
  ReadingLane lane(lanes_test::make_content(20'000, 'e'), 10'000);
  std::vector<TransferLane*> lanes{&lane};
  const std::vector<BatchRecord> records = records_for({20'000});
  for (UiLanguage language : {kUiEnglish, kUiRussian}) {
    // The scope is set on the test's thread while the message is formatted in the worker, so the
    // language has to be carried across. The cause stays untranslated.
    UiLanguageScope scope(language);
    auto r = run_transfer_lane_batch(lanes, LaneBatchFiles{records, 1, 1}, lanes_test::append_like_archive);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().chain_text(), language == kUiEnglish
                                          ? "Could not copy files/r0: Connection reset by peer"
                                          : "Не удалось скопировать files/r0: Connection reset by peer");
  }
}

}  // namespace
}  // namespace moor

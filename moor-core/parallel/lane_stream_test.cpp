/*
 * Checks the stream's chunk sizes, its end after the digest, and how a blocked or cancelled end
 * fails. No relay is set, so the streams work without a batch around them. Two sends fill a
 * stream, and the send tests use that to make a third one wait while a second thread closes the
 * reader or cancels the token.
 */
#include "moor-core/parallel/lane_stream.h"

#include <array>
#include <thread>

#include <gtest/gtest.h>

#include "moor-core/cancel/cancel_token.h"
#include "moor-core/parallel/lane_test_support.h"

namespace moor {
namespace {

using lanes_test::bytes_of;

TEST(LaneStreamTest, WriteSplitsIntoChunksOf64KiBAndEmptyInputSendsNothing) {
  auto [writer, reader] = make_remote_file_stream();
  const std::string body = lanes_test::make_content(kLaneChunkMax + 10, 'c');
  // Four messages go into a stream that holds two, so a writer on the reading thread would wait
  // for ever.
  std::thread worker([&writer = writer, &body] {
    ASSERT_TRUE(send_lane_chunk(writer, LaneMetadata{42}));
    ASSERT_TRUE(write_lane_stream(writer, {}));
    ASSERT_TRUE(write_lane_stream(writer, bytes_of(body)));
    ASSERT_TRUE(send_lane_chunk(writer, LaneDigest{"d"}));
    writer.close();
  });
  EXPECT_EQ(*read_lane_metadata(reader), 42);
  std::vector<std::size_t> reads;
  std::array<std::byte, 2 * kLaneChunkMax> buffer{};
  for (;;) {
    Result<std::size_t> n = read_lane_stream(reader, buffer);
    ASSERT_TRUE(n);
    if (*n == 0) break;
    reads.push_back(*n);
  }
  worker.join();
  // A read never spans two chunks: the chunk sizes show through.
  EXPECT_EQ(reads, (std::vector<std::size_t>{kLaneChunkMax, 10}));
  EXPECT_EQ(*finish_lane_stream(reader), "d");
  EXPECT_EQ(*read_lane_stream(reader, buffer), 0U) << "after the digest the content has ended";
}

TEST(LaneStreamTest, SendFailsWithBrokenPipeOnceTheReaderIsGone) {
  auto [writer, reader] = make_remote_file_stream();
  ASSERT_TRUE(send_lane_chunk(writer, LaneMetadata{1}));
  ASSERT_TRUE(send_lane_chunk(writer, LaneChunk{{std::byte{1}}}));
  // Whether the close comes before or during the third send, the result is BrokenPipe.
  std::thread closer([&reader = reader] { reader.close(); });
  // The stream is full: this send waits until the reader goes away.
  Result<void> sent = send_lane_chunk(writer, LaneChunk{{std::byte{2}}});
  closer.join();
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind(), ErrorKind::BrokenPipe);
}

TEST(LaneStreamTest, SendUnderACancelledTokenFailsWithTheIoFormOfCancelled) {
  auto [writer, reader] = make_remote_file_stream();
  CancelTokenPtr token = CancelToken::create();
  CancelScope scope(token);
  ASSERT_TRUE(send_lane_chunk(writer, LaneMetadata{1}));
  ASSERT_TRUE(send_lane_chunk(writer, LaneChunk{{std::byte{1}}}));
  // No ordering is needed: a token cancelled before or during the third send gives the same error.
  std::thread stopper([token] { token->request_cancel(); });
  Result<void> blocked = send_lane_chunk(writer, LaneChunk{{std::byte{2}}});
  stopper.join();
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind(), ErrorKind::Other);
  EXPECT_TRUE(is_cancelled_error(blocked.error()));
}

TEST(LaneStreamTest, ReaderFailsWithCancelledWhenTheBatchIsCancelled) {
  CancelTokenPtr batch = CancelToken::create();
  auto [writer, reader] = make_remote_file_stream(nullptr, batch.get());
  ASSERT_TRUE(send_lane_chunk(writer, LaneMetadata{1}));
  // The metadata is already queued, yet the reader checks for cancellation before it looks at the
  // queue, so the first read fails. The same cancellation has kind Cancelled from
  // read_lane_metadata and kind Other from read_lane_stream.
  batch->request_cancel();
  Result<std::int64_t> metadata = read_lane_metadata(reader);
  ASSERT_FALSE(metadata);
  EXPECT_EQ(metadata.error().kind(), ErrorKind::Cancelled);
  std::array<std::byte, 8> buffer{};
  Result<std::size_t> read = read_lane_stream(reader, buffer);
  ASSERT_FALSE(read);
  EXPECT_TRUE(is_cancelled_error(read.error()));
  EXPECT_EQ(read.error().kind(), ErrorKind::Other);
}

}  // namespace
}  // namespace moor

// The bucket snapshot against the project's scripted S3 server (it checks
// every signature with botocore), and against s3rver for paging and heads.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "moor-core/cancel/cancel_token.h"
#include "moor-core/records/s3_index.h"
#include "moor-core/s3/s3_backup.h"
#include "moor-core/s3/s3_index_verify.h"
#include "moor-core/s3/s3_test_support.h"
#include "moor-core/storage/working_folder.h"
#include "moor-core/transfer/transfer_event_sink.h"

namespace moor::s3 {
namespace {

using ::testing::HasSubstr;
using namespace test;

class RecordingProgress final : public JobProgressSink {
 public:
  void report(const JobProgressUpdate& update) noexcept override { updates.push_back(update); }
  std::vector<JobProgressUpdate> updates;
};

class S3SnapshotTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_peer = new moor::testing::FakeS3Peer(); }
  static void TearDownTestSuite() {
    delete s_peer;
    s_peer = nullptr;
  }
  void SetUp() override { MOOR_REQUIRE_PEER(*s_peer); }

  // A scenario of one bucket "bucket-one" with these entries (JSON array).
  static void serve(const std::string& entries, const std::string& extra = "") {
    s_peer->set_scenario(R"({"access_key":"AKIDTEST","secret":")" + std::string(kSecret) +
                         R"(","region":"us-east-1",)" + extra + R"("buckets":{"bucket-one":{"entries":)" +
                         entries + "}}}");
  }

  Result<storage::WorkTempDir> run(const SourceConfig& source) {
    storage::ThreadWorkDirScope work(m_work.path());
    return snapshot_s3_source(source, kSecret, quick_tuning(s_peer->ca_file()));
  }
  SourceConfig source(std::string prefix = "", bool versions = false) {
    return s3_source(s_peer->endpoint(), "bucket-one", std::move(prefix), versions);
  }
  // Folders left in the working folder (a failed run must leave none).
  std::size_t leftovers() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(m_work.path()), {}));
  }

  static moor::testing::FakeS3Peer* s_peer;
  moor::testing::TempDir m_work{"moor-s3-work-"};
};

moor::testing::FakeS3Peer* S3SnapshotTest::s_peer = nullptr;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    out.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  return out;
}

TEST_F(S3SnapshotTest, CurrentObjectsOverSeveralPagesGiveFilesAndAVerifiableIndex) {
  serve(R"([{"key":"docs/b.txt","body":"bee","headers":{"Content-Type":"text/plain","Cache-Control":"no-cache",
             "X-Other":"dropped"},"metadata":{"owner":"Ольга","a":"1"}},
            {"key":"docs/a b+c%2F.txt","body":""},
            {"key":"docs/dir/c","body":"sea water"},
            {"key":"other/x","body":"outside the prefix"}])",
        R"("page_size":2,)");
  std::vector<Event> events;
  TransferSinkScope sink([&events](const Event& e) { events.push_back(e); });
  auto staged = run(source("docs/"));
  ASSERT_TRUE(staged) << staged.error().report();
  const auto& folder = staged->path();
  EXPECT_EQ(folder.parent_path(), m_work.path());
  EXPECT_TRUE(folder.filename().string().starts_with("quillmoor-s3-"));

  const std::vector<std::string> lines = lines_of(moor::testing::read_file(folder / "s3-index.jsonl"));
  ASSERT_EQ(lines.size(), 4U);
  EXPECT_EQ(lines[0], R"({"format":1,"bucket":"bucket-one","prefix":"docs/","region":"us-east-1","includes_versions":false})");
  // Listing order (key order here), the URL-encoded key decoded, headers and
  // metadata sorted by name, only the kept headers.
  const std::string empty_file = MUST(s3_object_file_path("docs/a b+c%2F.txt", std::nullopt));
  EXPECT_EQ(lines[1], R"({"key":"docs/a b+c%2F.txt","version_id":null,"is_latest":null,"last_modified":"2024-05-01T10:20:30Z","delete_marker":false,"file":")" +
                          empty_file +
                          R"(","size":0,"etag":"\"d41d8cd98f00b204e9800998ecf8427e\"","sha256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855","headers":{},"metadata":{}})");
  auto b = MUST(decode_s3_index_entry(lines[2]));
  EXPECT_EQ(b.key, "docs/b.txt");
  ASSERT_TRUE(b.object);
  EXPECT_EQ(b.object->headers, (std::map<std::string, std::string>{{"cache-control", "no-cache"},
                                                                    {"content-type", "text/plain"}}));
  EXPECT_EQ(b.object->metadata, (std::map<std::string, std::string>{{"a", "1"}, {"owner", "Ольга"}}));
  EXPECT_EQ(moor::testing::read_file(folder / b.object->file), "bee");
  EXPECT_EQ(b.object->sha256, crypto::sha256_hex("bee"));

  // Transfer events: one started/completed pair per object, numbered from 1.
  std::vector<std::string> seen;
  for (const Event& e : events) seen.push_back(e.status + " " + std::to_string(e.index) + "/" + std::to_string(e.count));
  EXPECT_THAT(seen, ::testing::ElementsAre("started 1/3", "completed 1/3", "started 2/3", "completed 2/3",
                                           "started 3/3", "completed 3/3"));
  EXPECT_EQ(events[0].phase, "Downloading S3 objects");

  // The archive reader's check accepts what the backup wrote.
  const std::vector<FileRecord> files = file_records(folder);
  EXPECT_EQ(files.size(), 4U);
  StringSource index(moor::testing::read_file(folder / "s3-index.jsonl"));
  EXPECT_TRUE(verify_s3_index(index, 1U << 20, files));

  // Every GetObject carried the listed ETag as If-Match.
  const std::string requests = s_peer->requests();
  EXPECT_THAT(requests, HasSubstr(R"("if_match": "\"d41d8cd98f00b204e9800998ecf8427e\"")"));
}

}  // namespace
}  // namespace moor::s3

// The bucket snapshot against the project's scripted S3 server (it checks
// every signature with botocore), and against s3rver for paging and heads.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "moor-core/cancel/block_on.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/s3/s3_listing.h"
#include "moor-core/s3/s3_settings.h"
#include "moor-core/s3/s3_snapshot.h"

#include <thread>
#include "moor-core/records/s3_index.h"
#include "moor-core/s3/s3_backup.h"
#include "moor-core/s3/s3_index_verify.h"
#include "moor-core/s3/s3_test_support.h"
#include "moor-core/scratch/scratch_dir.h"
#include "moor-core/transfer/transfer_event_sink.h"

namespace moor::s3 {
namespace {

using ::testing::HasSubstr;
using namespace test;
namespace asio = boost::asio;

// Keeps a copy of each update, so a test can look at them after the run. As report is noexcept, an
// exception from push_back would end the program.
class RecordingProgress final : public JobProgressSink {
 public:
  void report(const JobProgressUpdate& update) noexcept override { updates.push_back(update); }
  std::vector<JobProgressUpdate> updates;
};

// All tests of the suite share one scripted server and load their own scenario into it with serve.
// The language scope and the working folder are members, so each test gets new ones.
class S3SnapshotTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_peer = new moor::testing::FakeS3Peer(); }
  static void TearDownTestSuite() {
    delete s_peer;
    s_peer = nullptr;
  }
  // The suite set-up merely creates the peer; whether it started is asked here, ahead of each
  // test.
  void SetUp() override { MOOR_REQUIRE(s_peer->started(), "S3 test peer did not start"); }

  // A scenario of one bucket "bucket-one" with these entries (JSON array).
  static void serve(const std::string& entries, const std::string& extra = "") {
    // extra is spliced in between two members of the JSON object, so it must be whole members with
    // a trailing comma, such as "page_size":2, and may be empty.
    s_peer->set_scenario(R"({"access_key":"AKIDTEST","secret":")" + std::string(kSecret) +
                         R"(","region":"us-east-1",)" + extra + R"("buckets":{"bucket-one":{"entries":)" + entries +
                         "}}}");
  }

  Result<ScratchDir> run(const SourceConfig& source) {
    // Passes the test server's CA file along, without which the client refuses its certificate.
    return snapshot_s3_source(source, kSecret, m_work.path(), quick_tuning(s_peer->ca_file()));
  }
  SourceConfig source(std::string prefix = "", bool versions = false) {
    return s3_source(s_peer->endpoint(), "bucket-one", std::move(prefix), versions);
  }
  // Folders left in the working folder (a failed run must leave none).
  std::size_t leftovers() const {
    // Counts the direct children of the working folder; a default-constructed directory_iterator
    // is the end of the range.
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(m_work.path()), {}));
  }

  static moor::testing::FakeS3Peer* s_peer;
  // The tests compare error texts word for word, and those depend on the thread's language.
  UiLanguageScope m_english{kUiEnglish};
  moor::testing::TempDir m_work{"moor-s3-work-"};
};

moor::testing::FakeS3Peer* S3SnapshotTest::s_peer = nullptr;

// Splits at line feeds and drops them: "a\nb\n" gives "a" and "b", with no empty line at the end.
// Empty text gives no lines. The text is expected to end with a line feed, as index lines do.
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
  // Three of the four keys lie under "docs/", so a page size of 2 needs two pages. They are given
  // out of key order, and one has a literal "%2F" that must not be decoded into a slash.
  serve(R"([{"key":"docs/b.txt","body":"bee","headers":{"Content-Type":"text/plain","Cache-Control":"no-cache",
             "X-Other":"dropped"},"metadata":{"owner":"Ольга","a":"1"}},
            {"key":"docs/a b+c%2F.txt","body":""},
            {"key":"docs/dir/c","body":"sea water"},
            {"key":"other/x","body":"outside the prefix"}])",
        R"("page_size":2,)");
  std::vector<Event> events;
  // The sink writes into events by reference; events is declared first, so it outlives the scope.
  TransferSinkScope sink([&events](const Event& e) { events.push_back(e); });
  auto staged = run(source("docs/"));
  ASSERT_TRUE(staged) << staged.error().report();
  const auto& folder = staged->path();
  EXPECT_EQ(folder.parent_path(), m_work.path());
  EXPECT_TRUE(folder.filename().string().starts_with("quillmoor-s3-"));

  const std::vector<std::string> lines = lines_of(moor::testing::read_file(folder / "s3-index.jsonl"));
  // The header line and three objects; "other/x" must be absent.
  ASSERT_EQ(lines.size(), 4U);
  EXPECT_EQ(lines[0],
            R"({"format":1,"bucket":"bucket-one","prefix":"docs/","region":"us-east-1","includes_versions":false})");
  // Listing order (key order here), the URL-encoded key decoded, headers and
  // metadata sorted by name, only the kept headers.
  const std::string empty_file = MUST(s3_object_file_path("docs/a b+c%2F.txt", std::nullopt));
  // Compared as a whole line to pin the order of the fields and the explicit nulls of a listing
  // without versions. Even an empty object gets a file name, a size of 0 and a digest.
  EXPECT_EQ(
      lines[1],
      R"({"key":"docs/a b+c%2F.txt","version_id":null,"is_latest":null,"last_modified":"2024-05-01T10:20:30Z","delete_marker":false,"file":")" +
          empty_file +
          R"(","size":0,"etag":"\"d41d8cd98f00b204e9800998ecf8427e\"","sha256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855","headers":{},"metadata":{}})");
  // In key order "docs/b.txt" is the second object, although the scenario names it first.
  // "X-Other" is not among the headers the index keeps.
  auto b = MUST(decode_s3_index_entry(lines[2]));
  EXPECT_EQ(b.key, "docs/b.txt");
  ASSERT_TRUE(b.object);
  EXPECT_EQ(b.object->headers,
            (std::map<std::string, std::string>{{"cache-control", "no-cache"}, {"content-type", "text/plain"}}));
  EXPECT_EQ(b.object->metadata, (std::map<std::string, std::string>{{"a", "1"}, {"owner", "Ольга"}}));
  EXPECT_EQ(moor::testing::read_file(folder / b.object->file), "bee");
  EXPECT_EQ(b.object->sha256, crypto::sha256_hex("bee"));

  // Transfer events: one started/completed pair per object, numbered from 1.
  std::vector<std::string> seen;
  for (const Event& e : events)
    seen.push_back(std::string(e.status.text()) + " " + std::to_string(e.index) + "/" + std::to_string(e.count));
  // ElementsAre allows nothing in between, so the progress reported for the two bodies with
  // content must not show up as events of its own.
  EXPECT_THAT(seen, ::testing::ElementsAre("started 1/3", "completed 1/3", "started 2/3", "completed 2/3",
                                           "started 3/3", "completed 3/3"));
  EXPECT_EQ(events[0].phase, "Downloading S3 objects");

  // The archive reader's check accepts what the backup wrote.
  const std::vector<FileRecord> files = file_records(folder);
  // Three object files and the index itself.
  EXPECT_EQ(files.size(), 4U);
  StringSource index(moor::testing::read_file(folder / "s3-index.jsonl"));
  EXPECT_TRUE(verify_s3_index(index, 1U << 20, files));

  // Every GetObject carried the listed ETag as If-Match.
  const std::string requests = s_peer->requests();
  EXPECT_THAT(requests, HasSubstr(R"("if_match": "\"d41d8cd98f00b204e9800998ecf8427e\"")"));
}

TEST_F(S3SnapshotTest, VersionsAndDeleteMarkersFollowTheListingOrder) {
  // The second entry is answered without a version header. check_reply accepts this because its
  // listed id is "null"; for "v2" the same reply would count as a changed object.
  serve(R"([{"key":"k","version_id":"v2","is_latest":true,"body":"new"},
            {"key":"k","version_id":"null","is_latest":false,"body":"old","reply":{"no_version_header":true}},
            {"key":"a","version_id":"d1","is_latest":true,"delete_marker":true}])");
  std::vector<Event> events;
  TransferSinkScope sink([&events](const Event& e) { events.push_back(e); });
  auto staged = run(source("", true));
  ASSERT_TRUE(staged) << staged.error().report();
  const auto lines = lines_of(moor::testing::read_file(staged->path() / "s3-index.jsonl"));
  ASSERT_EQ(lines.size(), 4U);
  // Versions of the page first, then its delete markers, whatever the keys.
  EXPECT_EQ(MUST(decode_s3_index_entry(lines[1])).version_id, "v2");
  EXPECT_EQ(MUST(decode_s3_index_entry(lines[2])).version_id, "null");
  // A marker's line ends after the delete_marker field: it has no file, size, digest, headers or
  // metadata.
  EXPECT_EQ(
      lines[3],
      R"({"key":"a","version_id":"d1","is_latest":true,"last_modified":"2024-05-01T10:20:30Z","delete_marker":true})");
  // Two objects with a started and a completed event each.
  EXPECT_EQ(events.size(), 4U);  // no events for the marker
  StringSource index(moor::testing::read_file(staged->path() / "s3-index.jsonl"));
  EXPECT_TRUE(verify_s3_index(index, 1U << 20, file_records(staged->path())));
  // "null" is a real version id and has to be sent as one, not treated as if no version had been
  // listed.
  EXPECT_THAT(s_peer->requests(), HasSubstr(R"("query": "versionId=null")"));
}

// A server may list any four-digit year; the index keeps it as listed, and
// in whole seconds since 1970 once an offset carries it past 9999.
TEST_F(S3SnapshotTest, DatesFarFromTodayReachTheIndexAsListed) {
  // With versions on, the second entry is a delete marker, so the same date also travels through
  // the marker's index line, which download_s3_bucket writes without download_object.
  const std::pair<bool, std::string> cases[] = {
      {false, R"([{"key":"far","body":"x","last_modified":"4046-01-01T00:01:00Z"},
                  {"key":"last","body":"y","last_modified":"9999-12-31T23:59:59-01:00"}])"},
      {true, R"([{"key":"far","version_id":"v1","is_latest":true,"body":"x","last_modified":"4046-01-01T00:01:00Z"},
                 {"key":"last","version_id":"d1","is_latest":true,"delete_marker":true,
                  "last_modified":"9999-12-31T23:59:59-01:00"}])"},
  };
  for (const auto& [versions, entries] : cases) {
    SCOPED_TRACE(versions ? "versions" : "current objects");
    serve(entries);
    auto staged = run(source("", versions));
    ASSERT_TRUE(staged) << staged.error().report();
    const std::string index_text = moor::testing::read_file(staged->path() / "s3-index.jsonl");
    const auto lines = lines_of(index_text);
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_EQ(MUST(decode_s3_index_entry(lines[1])).last_modified, "4046-01-01T00:01:00Z");
    // 23:59:59 at offset -01:00 is 00:59:59 UTC on the next day, in year 10000. The last second of
    // 9999 is 253402300799; one hour more gives 253402304399.
    EXPECT_EQ(MUST(decode_s3_index_entry(lines[2])).last_modified, "253402304399");
    StringSource index(index_text);
    EXPECT_TRUE(verify_s3_index(index, 1U << 20, file_records(staged->path())));
  }
}

// The first object succeeds in each case, so the folder, its file and an open index already exist
// when the second one fails. That makes the leftovers check meaningful.
TEST_F(S3SnapshotTest, AReplyThatDoesNotMatchTheListingFailsAndLeavesNothing) {
  struct Case {
    const char* name;
    const char* reply;
    std::string_view text;
  };
  // The listed body is "hello", 5 bytes. A declared length of 4 is caught by check_reply before a
  // file is opened. Without a length, 6 bytes fail inside the read loop and 4 bytes after it. The
  // first case differs in nothing but the quotes, which belong to the compared ETag. A refused
  // request puts its diagnosis into the text, while a connection cut in mid-body gives the general
  // text alone.
  const Case cases[] = {
      {"ETag quotes differ", R"({"headers":{"ETag":"5d41402abc4b2a76b9719d911017c592"}})",
       "The S3 object changed or its download is incomplete"},
      {"one byte longer, no length", R"({"body_override":"hello!","no_content_length":true})",
       "The S3 object changed or its download is incomplete"},
      {"one byte shorter, no length", R"({"body_override":"hell","no_content_length":true})",
       "The S3 object changed or its download is incomplete"},
      {"Content-Length differs", R"({"headers":{"Content-Length":"4"},"body_override":"hell"})",
       "The S3 object changed or its download is incomplete"},
      {"delete marker reply", R"({"headers":{"x-amz-delete-marker":"true"}})",
       "The S3 object changed or its download is incomplete"},
      {"metadata left out", R"({"headers":{"x-amz-missing-meta":"2"}})",
       "S3 did not return all custom metadata for the object"},
      {"precondition failed", R"({"status":412,"code":"PreconditionFailed"})",
       "Could not read the S3 object: The S3 object changed or its download is incomplete"},
      {"missing key", R"({"status":404,"code":"NoSuchKey"})",
       "Could not read the S3 object: The S3 object changed or its download is incomplete"},
      {"connection cut", R"({"cut_after":2})", "Could not read the S3 object"},
      {"server keeps failing", R"({"status":503,"code":"SlowDown"})", "Could not read the S3 object: HTTP 503"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    serve(std::string(R"([{"key":"first","body":""},{"key":"second","body":"hello","reply":)") + c.reply + "}]");
    std::vector<Event> events;
    TransferSinkScope sink([&events](const Event& e) { events.push_back(e); });
    auto staged = run(source());
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().text(), c.text);
    EXPECT_EQ(leftovers(), 0U);
    // Guards the calls to back() below, which are undefined on an empty vector.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().status, EventStatus::Failed);
    EXPECT_EQ(events.back().path, "second");
  }
  // The 503 was tried three times by the client.
  const std::string seen = s_peer->requests();
  std::size_t gets = 0;
  // The step by one moves past the start of the match just found; otherwise find would return the
  // same place forever.
  for (std::size_t at = 0; (at = seen.find(R"("key": "second")", at)) != std::string::npos; ++at) ++gets;
  EXPECT_EQ(gets, 3U);
}

TEST_F(S3SnapshotTest, AStalledBodyFailsAndAStopEndsTheDownloadAsStopped) {
  // The server sends 3 of 10 bytes and then pauses for 3 seconds, which leaves time for both the
  // stall limit and the stop to act first.
  serve(R"([{"key":"slow","body":"0123456789","reply":{"stall_after":3,"stall_seconds":3}}])");
  {
    asio::io_context io;
    auto client = MUST(build_s3_client(source(), kSecret, quick_tuning(s_peer->ca_file())));
    // Calls download_s3_bucket directly, as run has no parameter for the stall limit. The
    // temporary source() lives until the end of the full expression, and so until block_on
    // returns, which the reference parameter needs.
    auto out =
        block_on(io, download_s3_bucket(source(), client, nullptr, m_work.path(), std::chrono::milliseconds(300)));
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().text(), "Check the storage endpoint, certificate, and network");
  }
  EXPECT_EQ(leftovers(), 0U);

  std::vector<Event> events;
  TransferSinkScope sink([&events](const Event& e) { events.push_back(e); });
  CancelTokenPtr token = CancelToken::create();
  // Makes the token current on this thread before the download starts, because the waits are raced
  // against the current token.
  CancelScope scope(token);
  // The thread holds its own copy of the token pointer. After 300 ms the body is already stalled,
  // so the stop has to interrupt a pending read.
  std::thread stopper([token] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    token->request_cancel();
  });
  asio::io_context io;
  auto client = MUST(build_s3_client(source(), kSecret, quick_tuning(s_peer->ca_file())));
  const auto started = std::chrono::steady_clock::now();
  auto out = block_on(io, download_s3_bucket(source(), client, nullptr, m_work.path()));
  // Joined before any ASSERT: a failed one returns from the test, and destroying a joinable
  // std::thread ends the program.
  stopper.join();
  ASSERT_FALSE(out);
  EXPECT_TRUE(is_cancelled_error(out.error()));
  // The default stall limit is 30 seconds and the server pauses for 3, so ending within 2 seconds
  // shows that the stop itself broke the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  ASSERT_FALSE(events.empty());
  // A stop must be told apart from a failure in the events too.
  EXPECT_EQ(events.back().status, EventStatus::Stopped);
  EXPECT_EQ(leftovers(), 0U);
}

TEST_F(S3SnapshotTest, ListingFailuresAndLimitsRefuseTheBucketBeforeAnyFolderExists) {
  // Wraps XML as a JSON string without escaping it, so quotes inside the XML must arrive already
  // escaped. That is why the raw literal in head has a backslash before each quote.
  auto page = [](const std::string& body) { return R"({"body":")" + body + R"("})"; };
  const std::string head = R"(<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">)";
  // A valid entry, so that in the cases using it the paging fields are what makes the page wrong.
  const std::string obj =
      R"(<Contents><Key>k</Key><LastModified>2024-01-01T00:00:00Z</LastModified><ETag>e</ETag><Size>1</Size></Contents>)";
  struct Case {
    const char* name;
    std::string script;
    std::string_view text;
  };
  // Sizes sit just past the limits: 107374182401 is 100 GiB plus one byte. For the overflow, two
  // sizes of 9223372036854775807 add up to 2^64 - 2, which still fits, and the third carries the
  // sum over. The key of 1025 bytes is one longer than S3 allows. "HTTP 200" in a text means that
  // the request succeeded but its body could not be read as a listing.
  const Case cases[] = {
      {"no IsTruncated", page(head + obj + "</ListBucketResult>"), "S3 returned an incomplete or invalid listing"},
      {"truncated without token", page(head + obj + "<IsTruncated>true</IsTruncated></ListBucketResult>"),
       "S3 returned an incomplete or invalid listing"},
      {"token but complete",
       page(head + obj +
            "<IsTruncated>false</IsTruncated><NextContinuationToken>t</NextContinuationToken></ListBucketResult>"),
       "S3 returned an incomplete or invalid listing"},
      {"empty page with more to come",
       page(head +
            "<IsTruncated>true</IsTruncated><NextContinuationToken>t</NextContinuationToken></ListBucketResult>"),
       "S3 returned an incomplete or invalid listing"},
      {"the same token twice",
       page(head + obj +
            "<IsTruncated>true</IsTruncated><NextContinuationToken>t</NextContinuationToken></ListBucketResult>"),
       "S3 returned an incomplete or invalid listing"},
      {"a document type", page("<!DOCTYPE x [<!ENTITY e \\\"e\\\">]>" + head + "</ListBucketResult>"),
       "Could not list S3 objects: HTTP 200"},
      {"a size that is no number", page(head + "<Contents><Key>k</Key><Size>x</Size></Contents></ListBucketResult>"),
       "Could not list S3 objects: HTTP 200"},
      {"negative size",
       page(
           head +
           "<IsTruncated>false</IsTruncated><Contents><Key>k</Key><LastModified>2024-01-01T00:00:00Z</LastModified><ETag>e</ETag><Size>-1</Size></Contents></ListBucketResult>"),
       "S3 returned an incomplete or invalid listing"},
      {"above 100 GiB",
       page(
           head +
           "<IsTruncated>false</IsTruncated><Contents><Key>k</Key><LastModified>2024-01-01T00:00:00Z</LastModified><ETag>e</ETag><Size>107374182401</Size></Contents></ListBucketResult>"),
       "Backup size limit is 100 GiB"},
      {"total overflows",
       page(
           head +
           "<IsTruncated>false</IsTruncated><Contents><Key>k</Key><LastModified>2024-01-01T00:00:00Z</LastModified><ETag>e</ETag><Size>9223372036854775807</Size></Contents><Contents><Key>l</Key><LastModified>2024-01-01T00:00:00Z</LastModified><ETag>e</ETag><Size>9223372036854775807</Size></Contents><Contents><Key>m</Key><LastModified>2024-01-01T00:00:00Z</LastModified><ETag>e</ETag><Size>9223372036854775807</Size></Contents></ListBucketResult>"),
       "The archive size exceeds the supported range"},
      {"a key outside the prefix",
       page(
           head +
           "<IsTruncated>false</IsTruncated><Contents><Key>zz</Key><LastModified>2024-01-01T00:00:00Z</LastModified><ETag>e</ETag><Size>1</Size></Contents></ListBucketResult>"),
       "S3 returned an incomplete or invalid listing"},
      {"a key of 1025 bytes",
       page(
           head + "<IsTruncated>false</IsTruncated><Contents><Key>" + std::string(1025, 'k') +
           "</Key><LastModified>2024-01-01T00:00:00Z</LastModified><ETag>e</ETag><Size>1</Size></Contents></ListBucketResult>"),
       "S3 returned an incomplete or invalid listing"},
      {"a key that is not UTF-8",
       page(
           head +
           "<EncodingType>url</EncodingType><IsTruncated>false</IsTruncated><Contents><Key>k%FF</Key><LastModified>2024-01-01T00:00:00Z</LastModified><ETag>e</ETag><Size>1</Size></Contents></ListBucketResult>"),
       "invalid utf-8 sequence in a listed key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The scripted page is what the client gets as its listing, so the bucket's own entries can
    // stay empty.
    serve("[]", R"("list_script":[)" + c.script + "],");
    // One case needs a prefix: its key "zz" does not begin with "k". The others list the whole
    // bucket.
    SourceConfig s = source(std::string(c.name) == std::string("a key outside the prefix") ? "k" : "");
    auto staged = run(s);
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().text(), c.text);
    // The listing and its totals are checked before the scratch folder is created, so there is
    // nothing to remove.
    EXPECT_EQ(leftovers(), 0U);
  }
}

// Changes one setting or credential at a time against the same working server, so each text can be
// traced to one cause.
TEST_F(S3SnapshotTest, ServiceRefusalsReadAsTheirDiagnosis) {
  serve(R"([{"key":"k","body":"x"}])");
  SourceConfig wrong_bucket = source();
  wrong_bucket.host = "no-such-bucket";
  SourceConfig wrong_region = source();
  wrong_region.s3.region = "eu-west-1";
  auto missing = snapshot_s3_source(wrong_bucket, kSecret, m_work.path(), quick_tuning(s_peer->ca_file()));
  // The name is well formed and passes the local checks, so the refusal has to come from the
  // server.
  EXPECT_EQ(missing.error().text(), "Could not list S3 objects: The S3 bucket was not found");
  auto region = snapshot_s3_source(wrong_region, kSecret, m_work.path(), quick_tuning(s_peer->ca_file()));
  EXPECT_EQ(region.error().text(), "Could not list S3 objects: Check the S3 bucket region");
  auto denied = snapshot_s3_source(source(), "another-secret", m_work.path(), quick_tuning(s_peer->ca_file()));
  EXPECT_EQ(denied.error().text(), "Could not list S3 objects: Access denied. Check the S3 key and permissions");
  // A certificate the client does not trust is a network failure.
  auto untrusted = snapshot_s3_source(source(), kSecret, m_work.path(), S3ClientTuning{});
  EXPECT_EQ(untrusted.error().text(),
            "Could not list S3 objects: Check the storage endpoint, certificate, and network");
  // Refused by the check of the secret, hence a text without the "Could not list" prefix.
  auto empty_secret = snapshot_s3_source(source(), "", m_work.path(), quick_tuning(s_peer->ca_file()));
  EXPECT_EQ(empty_secret.error().text(), "Enter the secret access key for this S3 connection");
  EXPECT_EQ(leftovers(), 0U);
}

TEST_F(S3SnapshotTest, TheJobRunnersRunReportsListingProgressPerPage) {
  serve(R"([{"key":"a","body":"1"},{"key":"b","body":"2"},{"key":"c","body":"3"}])", R"("page_size":2,)");
  RecordingProgress progress;
  auto staged = back_up_s3_bucket(source(), kSecret, progress, m_work.path(), quick_tuning(s_peer->ca_file()));
  ASSERT_TRUE(staged) << staged.error().report();
  // Three objects at two a page make two pages, with one update for each.
  ASSERT_EQ(progress.updates.size(), 2U);
  // The value is a running total, 2 and then 3, not the size of the page.
  EXPECT_EQ(progress.updates[0].value, 2U);
  EXPECT_EQ(progress.updates[1].value, 3U);
  EXPECT_EQ(progress.updates[1].phase, "Listing S3 objects");
  EXPECT_EQ(progress.updates[1].unit, "files");
  // While listing, the number of objects still to come is unknown, so no total is given.
  EXPECT_FALSE(progress.updates[1].total);
  // The folder outlives the call and goes with its handle.
  const auto path = staged->path();
  EXPECT_TRUE(std::filesystem::exists(path / "objects"));
  // Assigning an error destroys the ScratchDir held by the result, and the folder goes with it.
  staged = Error("dropped");
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(S3SnapshotTest, TheConnectionCheckListsToTheFirstObjectAndHeadsIt) {
  // Only delete markers on the first pages, then a version: one HeadObject
  // with that version's id.
  serve(R"([{"key":"a","version_id":"m1","is_latest":true,"delete_marker":true},
            {"key":"b","version_id":"m2","is_latest":true,"delete_marker":true},
            {"key":"c","version_id":"v9","is_latest":true,"body":"x"},
            {"key":"d","version_id":"v8","is_latest":true,"body":"y"}])",
        R"("page_size":1,)");
  // With one entry a page, the first two pages hold nothing but a delete marker, which cannot be
  // read. The check must go on to the third page and must not stop there as if the bucket were
  // empty.
  EXPECT_TRUE(check_s3_connection(source("", true), kSecret, quick_tuning(s_peer->ca_file())));
  const std::string seen = s_peer->requests();
  EXPECT_THAT(seen, HasSubstr(R"("method": "HEAD", "path": "/bucket-one/c", "query": "versionId=v9")"));
  // One readable object is enough; the next one must be left alone.
  EXPECT_THAT(seen, ::testing::Not(HasSubstr(R"("path": "/bucket-one/d")")));

  // Nothing under the prefix: success without a HeadObject.
  serve(R"([{"key":"a","body":"x"}])");
  EXPECT_TRUE(check_s3_connection(source("nothing/"), kSecret, quick_tuning(s_peer->ca_file())));
  // Also relies on the log starting afresh, since the scenario before this one did cause a HEAD
  // request.
  EXPECT_THAT(s_peer->requests(), ::testing::Not(HasSubstr("HEAD")));

  // A key that may list but not read.
  serve(R"([{"key":"a","body":"x","reply":{"status":403,"code":"AccessDenied"}}])");
  auto refused = check_s3_connection(source(), kSecret, quick_tuning(s_peer->ca_file()));
  // A HEAD reply has no body that could carry the "AccessDenied" code, so the text can name just
  // the status.
  EXPECT_EQ(refused.error().text(), "Could not read the S3 object: HTTP 403");

  // The capital letters and the underscore fail valid_bucket, so no tuning with a CA file is
  // needed.
  auto invalid = check_s3_connection(s3_source(s_peer->endpoint(), "Bad_Bucket"), kSecret);
  EXPECT_EQ(invalid.error().text(), "Enter the name of a general purpose S3 bucket");
}

// Repeats the main path against an independent server, which shows that the client does not merely
// agree with the scripted one. It is outside the fixture and so sets up its own language scope and
// working folder.
TEST(S3rverTest, ARealS3ServerIsBackedUpAndChecked) {
  UiLanguageScope english(kUiEnglish);
  moor::testing::S3rverPeer peer("real-bucket");
  MOOR_REQUIRE(peer.started(), "S3 test peer did not start");
  ASSERT_TRUE(peer.put_object("photos/2024/a b.jpg", "jpeg bytes", "image/jpeg"));
  ASSERT_TRUE(peer.put_object("photos/readme.txt", std::string(300000, 'r')));
  ASSERT_TRUE(peer.put_object("other.txt", "not under the prefix"));
  SourceConfig s = s3_source(peer.endpoint(), "real-bucket", "photos/");
  // Replaces the key ID set by the helper, which belongs to the scripted server.
  s.username = "S3RVER";
  moor::testing::TempDir work("moor-s3-work-");
  EXPECT_TRUE(check_s3_connection(s, "S3RVER", quick_tuning(peer.ca_file())));
  auto staged = snapshot_s3_source(s, "S3RVER", work.path(), quick_tuning(peer.ca_file()));
  ASSERT_TRUE(staged) << staged.error().report();
  const auto lines = lines_of(moor::testing::read_file(staged->path() / "s3-index.jsonl"));
  // The header and the two keys under "photos/"; "other.txt" is left out by the prefix.
  ASSERT_EQ(lines.size(), 3U);
  auto first = MUST(decode_s3_index_entry(lines[1]));
  // First because "2" sorts before "r". The space in the key must survive the request path and the
  // listing unchanged.
  EXPECT_EQ(first.key, "photos/2024/a b.jpg");
  EXPECT_EQ(first.object->headers.at("content-type"), "image/jpeg");
  EXPECT_EQ(moor::testing::read_file(staged->path() / first.object->file), "jpeg bytes");
  StringSource index(moor::testing::read_file(staged->path() / "s3-index.jsonl"));
  EXPECT_TRUE(verify_s3_index(index, 1U << 20, file_records(staged->path())));
}

}  // namespace
}  // namespace moor::s3

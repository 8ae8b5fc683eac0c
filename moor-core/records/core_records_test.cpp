// What the case files cannot carry: the manifest size limit and values that
// cannot be written.
#include <gtest/gtest.h>

#include <string>

#include "moor-core/records/job.h"
#include "moor-core/records/manifest.h"
#include "moor-core/records/profile.h"

namespace moor {
namespace {

// Measures the manifest first, then pads one field to reach the wanted size. Each x needs no JSON
// escape and adds one byte: with 300 bare bytes, a length of 1000 takes 700. The length must not
// be below the bare size, or the unsigned subtraction wraps.
Manifest manifest_of_length(std::size_t length) {
  Manifest m;
  m.id = "0d6f3c57-8f0b-4a7e-9c1a-3b2f1e0d9c8b";
  m.profile_id = "p";
  m.source_kind = SourceKind::Sftp;
  m.files.push_back({"a", 1, std::string(64, 'e'), 2});
  const std::size_t bare = MUST(encode_manifest(m)).size();
  m.consistency.assign(length - bare, 'x');
  return m;
}

TEST(ManifestTest, SixteenMebibytesAreStoredAndOneByteMoreIsTooLarge) {
  const Manifest at_limit = manifest_of_length(kManifestMaxBytes);
  const auto text = encode_manifest(at_limit);
  ASSERT_TRUE(text) << text.error().text();
  // 16 * 1024 * 1024 = 16777216, so a text of exactly the limit is still accepted.
  EXPECT_EQ(text->size(), 16777216u);
  EXPECT_EQ(MUST(decode_manifest(*text)), at_limit);

  const auto over = encode_manifest(manifest_of_length(kManifestMaxBytes + 1));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(), "Manifest too large");
}

TEST(JobTest, AnArchiveFolderThatIsNotUtf8CannotBeWritten) {
  Job job;
  job.id = "j";
  job.kind = JobKind::Backup;
  job.status = JobStatus::Running;
  // The bytes 0xff and 0xfe occur in no valid UTF-8 text, while a POSIX path may hold them.
  job.archive_dir = std::filesystem::path(std::string("/archives/\xff\xfe"));
  const auto written = encode_job(job);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind(), ErrorKind::Json);
  EXPECT_EQ(written.error().text(), "path contains invalid UTF-8 characters");
}

TEST(JobTest, WrittenAndReadBackUnchanged) {
  const Job job{"j", JobKind::Restore, "p", "/tmp/out", JobStatus::Failed, 1, 2, "Ошибка: нет связи", "/a", "b"};
  EXPECT_EQ(MUST(decode_job(MUST(encode_job(job)))), job);
  Entry entry;
  entry.sequence = 3;
  entry.time = 4;
  entry.event.phase = "Job";
  entry.event.status = EventStatus::Retry;
  entry.event.reason = "x · retry 2/3";
  const std::string line = MUST(encode_log_line(entry));
  // The encoder ends the line with its own newline, and the decoder has to accept the line with it
  // still attached.
  ASSERT_EQ(line.back(), '\n');
  EXPECT_EQ(MUST(decode_log_entry(line)), entry);
}

TEST(ProfileTest, EqualSettingsAlwaysGiveTheSameBytes) {
  Profile p;
  p.id = "i";
  p.name = "n";
  p.source.kind = SourceKind::Http;
  p.source.root = "https://example.test/";
  p.source.http.include_paths = {"/b", "/a"};
  p.database = DatabaseConfig{};
  const std::string once = MUST(write_profile_json(p));
  EXPECT_EQ(MUST(write_profile_json(MUST(decode_profile(once)))), once);
  // The byte comparison alone would miss a field that the writer drops each time; comparing the
  // decoded value with p finds it.
  EXPECT_EQ(MUST(decode_profile(once)), p);
}

}  // namespace
}  // namespace moor

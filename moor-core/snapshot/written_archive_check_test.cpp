// The check of a just-written archive against the job's own records: any
// byte that differs from what the writer meant is found, with the reader's
// texts.
#include "moor-core/snapshot/written_archive_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "moor-core/base/base_texts.h"
#include "moor-core/base/ui_language.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/snapshot/archive_assembly.h"
#include "moor-core/snapshot/local_folder_source.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::snapshot {
namespace {

using moor::testing::read_file;
using moor::testing::write_file;

constexpr std::string_view kId = "6a1f0c2e-3d4b-4e5f-8a9b-0c1d2e3f4a5b";

class WrittenArchiveCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(m_dir / "source" / "big.bin", std::string(300000, 'x'));  // hashed by offset
    write_file(m_dir / "source" / "small.txt", "beta\n");
    write_file(m_dir / "source" / (std::string(120, 'n') + ".txt"), "long name");
    std::filesystem::create_directories(m_dir / "archives");
    LocalFolderSource source(m_dir / "source");
    SnapshotProgress progress;
    auto staged = assemble_snapshot_archive(source, "profile-1", SourceKind::Local, m_dir / "archives", kId, false,
                                            progress, format_checks_only());
    ASSERT_TRUE(staged) << staged.error().report();
    m_bytes = read_file(staged->file.staging_path());
    m_manifest = staged->manifest;
  }

  moor::testing::TempDir m_dir{"moor-written-check-"};
  std::string m_bytes;
  Manifest m_manifest;
};

TEST_F(WrittenArchiveCheckTest, FindsEveryDifferenceFromWhatWasWritten) {
  struct Case {
    std::string name;
    std::function<void(std::string& bytes, Manifest& manifest)> change;
    std::string error;  // empty: the check passes
  };
  const std::vector<Case> cases = {
      {"as written", [](std::string&, Manifest&) {}, ""},
      {"a byte of a large file", [](std::string& b, Manifest&) { b[b.find(std::string(1000, 'x')) + 150000] = 'y'; },
       "Integrity failure: big.bin"},
      {"a byte of a small file", [](std::string& b, Manifest&) { b[b.find("beta\n")] = 'B'; },
       "Integrity failure: small.txt"},
      {"a byte of the manifest", [](std::string& b, Manifest&) { b[b.find("\"profile-1\"") + 1] = 'P'; },
       "Invalid or oversized manifest"},
      {"a record that is not what was written", [](std::string&, Manifest& m) { m.files.back().modified += 1; },
       "Integrity failure: small.txt"},
      {"a record the archive lacks",
       [](std::string&, Manifest& m) {
         m.files.insert(m.files.begin(), m.files.front());
         m.files.front().path = "a";
       },
       "Missing or duplicate file"},
      {"bytes after the end marker", [](std::string& b, Manifest&) { b += std::string(511, '\0') + "!"; },
       "Invalid data after TAR end marker"},
      {"the end marker cut short", [](std::string& b, Manifest&) { b.resize(b.size() - 512); },
       "Missing TAR end marker"},
  };
  const std::filesystem::path archive = m_dir / "archives" / "copy.tar";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = m_bytes;
    Manifest manifest = m_manifest;
    c.change(bytes, manifest);
    write_file(archive, bytes);
    const Result<void> checked = check_written_archive(archive, manifest, nullptr, format_checks_only());
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << checked.error().report();
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().text(), c.error);
    }
  }
}

// A Stop that the checking threads notice is told in the job's language,
// whichever thread noticed it first: with the token stopped before the check
// every thread fails at its first entry, and the earliest entry's error wins.
// Several runs of entries, so that several threads check; several rounds,
// since which thread takes the first run is up to them.
TEST_F(WrittenArchiveCheckTest, AStopDuringTheCheckIsToldInTheJobsLanguage) {
  for (int i = 0; i < 24; ++i) {
    write_file(m_dir / "many" / ("f" + std::to_string(i)), std::string(1024 * 1024, static_cast<char>('a' + i)));
  }
  LocalFolderSource source(m_dir / "many");
  SnapshotProgress progress;
  auto staged =
      assemble_snapshot_archive(source, "profile-1", SourceKind::Local, m_dir / "archives",
                                "0b1f0c2e-3d4b-4e5f-8a9b-0c1d2e3f4a5b", false, progress, format_checks_only());
  ASSERT_TRUE(staged) << staged.error().report();
  const CancelTokenPtr token = CancelToken::create();
  request_cancel(*token);
  const CancelScope scope(token);
  for (const UiLanguage language : {kUiEnglish, kUiRussian}) {
    const UiLanguageScope job_language(language);
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(::testing::Message() << "language " << int{language} << ", round " << round);
      Manifest manifest = staged->manifest;
      const Result<void> checked =
          check_written_archive(staged->file.staging_path(), manifest, nullptr, format_checks_only());
      ASSERT_FALSE(checked);
      EXPECT_TRUE(is_cancelled_error(checked.error()));
      EXPECT_EQ(checked.error().text(),
                language == kUiEnglish ? texts::kUserStoppedBackup.en : texts::kUserStoppedBackup.ru);
    }
  }
}

}  // namespace
}  // namespace moor::snapshot

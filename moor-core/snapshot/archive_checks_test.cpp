// The reader's calls into the checks of an archive's source kind, through a
// table of our own that scripts one kind: what each check is given, when it
// runs, and that a refusal at any point ends the read with nothing left.
#include "moor-core/snapshot/archive_checks.h"

#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "moor-core/snapshot/archive_file.h"
#include "moor-core/snapshot/archive_reader.h"
#include "moor-core/snapshot/archive_test_util.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::snapshot {
namespace {

namespace fs = std::filesystem;
using moor::testing::TempDir;
using moor::testing::write_file;

constexpr std::string_view kId = "3a5b7c9d-1e2f-4a6b-8c0d-2e4f6a8b0c1d";
constexpr std::string_view kBaseId = "0f1e2d3c-4b5a-4968-8776-655443322110";
constexpr std::uint64_t kMtime = 1700000000;
constexpr std::string_view kScripted = "scripted";

using Files = std::vector<std::pair<std::string, std::string>>;

// Records every call and refuses at the point it is told to.
class ScriptedChecks final : public ArchiveChecks {
 public:
  Result<void> check_files(std::span<const FileRecord> files) const override {
    calls.push_back("files");
    // A copy, so that a test can compare the list after the read has returned, whatever became of
    // the records the span viewed.
    seen_files.assign(files.begin(), files.end());
    return answer("files");
  }
  Result<void> check_index(const ArchiveMember* index, std::span<const FileRecord> /*files*/) const override {
    calls.push_back("index");
    // A null index leaves index_bytes unset, which lets a test tell a missing entry from an empty
    // one.
    if (index != nullptr) {
      auto reader = MUST(open_archive_member_reader(*index));
      // Sized to the entry, then cut to what read_full delivered, so a short read shows up as a
      // shorter string in the comparison.
      std::string bytes(index->size, '\0');
      bytes.resize(MUST(read_full(*reader, std::as_writable_bytes(std::span(bytes)))));
      index_bytes = std::move(bytes);
    }
    return answer("index");
  }
  Result<void> after_restore(const fs::path& staging, const SecretBuffer* password) const override {
    calls.push_back("restore");
    restore_staging = staging;
    // Looked at during the call, since the staging name no longer holds the file once the restore
    // is published or refused.
    restored_file_present = fs::exists(staging / "a.txt");
    // The address alone is kept, to show that the caller's own buffer came through and not a copy.
    restore_password = password;
    return answer("restore");
  }

  // The point that fails: "files", "index" or "restore". While it equals none of them, every check
  // passes.
  std::string refuse_at;
  // Mutable, because the checks are const in the interface but have to record what they were
  // given. The list grows across reads until a test clears it.
  mutable std::vector<std::string> calls;
  mutable std::vector<FileRecord> seen_files;
  mutable std::optional<std::string> index_bytes;
  mutable fs::path restore_staging;
  mutable bool restored_file_present = false;
  mutable const SecretBuffer* restore_password = nullptr;

 private:
  // Each check records its call before it asks here, so the refused point is itself the last entry
  // in calls.
  Result<void> answer(std::string_view point) const {
    if (point == refuse_at) return Error(ErrorKind::InvalidData, "refused at " + std::string(point));
    return ok();
  }
};

// The scripted checks for the kind "scripted", the defaults for any other;
// remembers which archives it was asked about.
class ScriptedTable final : public ArchiveCheckTable {
 public:
  const ArchiveChecks& checks_for(const Manifest& manifest) const override {
    // Noted for every manifest, whatever its kind, so the list also shows the order in which a
    // chain of archives is read.
    asked_for.push_back(manifest.id);
    if (manifest.source_kind.text() == kScripted) return checks;
    return m_none;
  }

  ScriptedChecks checks;
  mutable std::vector<std::string> asked_for;

 private:
  ArchiveChecks m_none;
};

class ArchiveChecksTest : public ::testing::Test {
 public:
  // The file is named after the id because the base of an incremental archive is found that way:
  // that test passes only the newer archive's path. The files and the manifest are separate
  // arguments, so an archive can hold fewer entries than its manifest lists.
  fs::path put(std::string_view id, const Files& files, const Manifest& manifest) {
    const fs::path path = m_dir / (std::string(id) + ".tar");
    write_file(path, test::build_archive(files, MUST(encode_manifest(manifest)), kMtime));
    return path;
  }
  Manifest manifest_of(const Files& files, std::string_view kind = kScripted, std::string_view id = kId) {
    return test::manifest_of(files, id, StoredKind<SourceKind>::parse(kind), kMtime);
  }
  Result<ArchiveContents> read(const fs::path& archive, const std::optional<fs::path>& restore = std::nullopt,
                               const SecretBuffer* password = nullptr) {
    return read_snapshot_archive(archive, password, restore, kId, 0, m_table);
  }
  fs::path restore_parent() {
    const fs::path parent = m_dir / "restore";
    fs::create_directories(parent);
    return parent;
  }

  UiLanguageScope m_english{kUiEnglish};
  TempDir m_dir{"moor-checks-"};
  ScriptedTable m_table;
  // The second name has to equal kS3IndexPath; otherwise the entry walk notes no index and
  // check_index is given null.
  Files m_files = {{"a.txt", "alpha"}, {"s3-index.jsonl", "index bytes"}};
};

TEST_F(ArchiveChecksTest, AVerifyGivesTheFileListAndTheIndexEntry) {
  const Manifest manifest = manifest_of(m_files);
  ASSERT_TRUE(read(put(kId, m_files, manifest)));
  EXPECT_EQ(m_table.checks.calls, (std::vector<std::string>{"files", "index"}));
  EXPECT_EQ(m_table.checks.seen_files, manifest.files);
  EXPECT_EQ(m_table.checks.index_bytes, "index bytes");
}

TEST_F(ArchiveChecksTest, AnArchiveWithoutTheIndexEntryIsGivenNone) {
  const Files files = {{"a.txt", "alpha"}};
  ASSERT_TRUE(read(put(kId, files, manifest_of(files))));
  // The index check runs even without the entry, which leaves it to the source kind to accept or
  // refuse the absence.
  EXPECT_EQ(m_table.checks.calls, (std::vector<std::string>{"files", "index"}));
  EXPECT_FALSE(m_table.checks.index_bytes.has_value());
}

TEST_F(ArchiveChecksTest, ARestoreRunsTheLastStepOnTheStagingFolderWithThePassword) {
  const fs::path parent = restore_parent();
  const SecretBuffer password("correct horse battery");
  auto restored = read(put(kId, m_files, manifest_of(m_files)), parent, &password);
  ASSERT_TRUE(restored) << restored.error().report();
  const ScriptedChecks& checks = m_table.checks;
  EXPECT_EQ(checks.calls, (std::vector<std::string>{"files", "index", "restore"}));
  // Every file is in place, under the staging name, before it is published.
  EXPECT_TRUE(checks.restored_file_present);
  EXPECT_EQ(checks.restore_staging.parent_path(), parent);
  // Staging lies beside the final folder under another name, so an unfinished restore is not seen
  // under the published one.
  EXPECT_NE(checks.restore_staging, *restored->restored);
  EXPECT_EQ(checks.restore_password, &password);
}

TEST_F(ArchiveChecksTest, ARefusalAtAnyPointEndsTheReadAndLeavesNothing) {
  struct Case {
    const char* refuse_at;
    std::vector<std::string> calls;
  };
  // Each list ends at the refusing point: a refusal at "index" gives {"files", "index"}, and the
  // restore step is not reached.
  const Case cases[] = {
      {"files", {"files"}},
      {"index", {"files", "index"}},
      {"restore", {"files", "index", "restore"}},
  };
  const fs::path archive = put(kId, m_files, manifest_of(m_files));
  // One parent serves all three cases, which works only because each refusal leaves it empty for
  // the next.
  const fs::path parent = restore_parent();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refuse_at);
    m_table.checks.refuse_at = c.refuse_at;
    // The table is shared by the cases, so calls left from the previous one would spoil the
    // comparison.
    m_table.checks.calls.clear();
    auto result = read(archive, parent);
    ASSERT_FALSE(result);
    // The exact text shows that the reader hands on the check's error without wording of its own
    // around it.
    EXPECT_EQ(result.error().text(), "refused at " + std::string(c.refuse_at));
    EXPECT_EQ(m_table.checks.calls, c.calls);
    EXPECT_TRUE(fs::is_empty(parent));
  }
}

TEST_F(ArchiveChecksTest, AKindWithoutChecksReadsOnTheFormatAlone) {
  const Files files = {{"a.txt", "alpha"}};
  // "sftp" differs from kScripted, so the table answers with m_none and the scripted object must
  // stay untouched.
  const fs::path archive = put(kId, files, manifest_of(files, "sftp"));
  ASSERT_TRUE(read(archive, restore_parent()));
  EXPECT_TRUE(m_table.checks.calls.empty());
  EXPECT_TRUE(read_snapshot_archive(archive, nullptr, std::nullopt, kId, 0, format_checks_only()));
}

TEST_F(ArchiveChecksTest, TheBaseOfAnIncrementalArchiveIsReadWithTheSameTable) {
  const Files base_files = {{"a.txt", "same"}, {"b.txt", "old"}};
  put(kBaseId, base_files, manifest_of(base_files, kScripted, kBaseId));
  const Files new_files = {{"a.txt", "same"}, {"b.txt", "new"}};
  Manifest incremental = manifest_of(new_files);
  incremental.base_id = std::string(kBaseId);
  incremental.inherited = {"a.txt"};
  // Only b.txt is stored in this archive. The manifest lists both files and names a.txt as
  // inherited, so its content has to come from the base.
  auto result = read(put(kId, {new_files[1]}, incremental));
  ASSERT_TRUE(result) << result.error().report();
  // The base is read first, and in full: its two checks come before the two of the incremental
  // archive, which makes four calls. seen_files keeps the list of the last read only.
  EXPECT_EQ(m_table.asked_for, (std::vector<std::string>{std::string(kBaseId), std::string(kId)}));
  EXPECT_EQ(m_table.checks.calls, (std::vector<std::string>{"files", "index", "files", "index"}));
  // The incremental archive's own list names every file, inherited ones too.
  EXPECT_EQ(m_table.checks.seen_files, incremental.files);
}

}  // namespace
}  // namespace moor::snapshot

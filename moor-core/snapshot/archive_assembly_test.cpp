// The archive writer end to end: a listed folder assembled into a staging
// archive that GNU tar and Python read back, with its manifest, progress,
// free-space, cancellation and lane paths.
#include "moor-core/snapshot/archive_assembly.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "moor-core/base/ui_language.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/snapshot/archive_reader.h"
#include "moor-core/snapshot/archive_test_util.h"
#include "moor-core/snapshot/local_folder_source.h"
#include "moor-core/testing/fake_clock.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-core/transfer/transfer_event_sink.h"

namespace moor::snapshot {
namespace {

using moor::testing::read_file;
using moor::testing::TempDir;
using moor::testing::write_file;
using test::kGnuTar;
using test::kPython;
using test::run_ok;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The id is 36 characters long, a length the staging name check below counts on. It also names the
// final archive, so a test that needs a second archive in the same folder passes an id of its own.
constexpr std::string_view kId = "3f2c8e4a-1b7d-4c5e-9a0f-6d2b8c1e7f30";
constexpr std::string_view kProfile = "profile-1";

// Lists hidden names too, so a staging file left behind, whose name starts with a dot, shows up
// here. The order in which a directory is iterated is unspecified, hence the sort before a
// comparison with a fixed list.
std::vector<std::string> folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Gives each test a fresh source folder of five files and a separate archive folder. Keeping the
// two apart means that the staging file cannot turn up in the listing of its own source, and that
// the archive folder holds nothing but what the assembly put there.
class AssemblyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(m_archives.path());
    write_file(m_source / "b.txt", "beta\n");
    // 70000 bytes are no multiple of the 512-byte tar block: 136 blocks leave 368 bytes, so the
    // entry needs 144 bytes of padding before the next header.
    write_file(m_source / "a/nested/file.bin", std::string(70000, 'x'));
    // An empty file still needs its header, its record and its digest, with no data block between
    // its header and the next one.
    write_file(m_source / "empty", "");
    write_file(m_source / "Ünïcode — файл.txt", "utf-8 name");
    // The path has 60 + 1 + 60 + 4 = 125 bytes, more than the 100 bytes of the name field in a tar
    // header, while each component stays below the 255 bytes a file system commonly allows.
    m_long_name = std::string(60, 'd') + "/" + std::string(60, 'f') + ".txt";
    write_file(m_source / m_long_name, "long name");
  }

  // Assembles under kId with `walk` false, so the source is listed in full before the first file
  // is copied. The result owns the staging file: a test that reads the archive back must keep it
  // alive or commit it first, as dropping it deletes the file.
  Result<StagedArchive> assemble(SnapshotSource& source, const StoredKind<SourceKind>& kind = SourceKind::Local,
                                 const AssemblyOptions& options = {}) {
    return assemble_snapshot_archive(source, kProfile, kind, m_archives.path(), kId, false, m_progress,
                                     format_checks_only(), options);
  }

  TempDir m_dir{"moor-assembly-"};
  TempDir m_archives{"moor-archives-"};
  // Built from m_dir, which therefore has to stay declared above it: members are initialised in
  // the order of their declaration.
  std::filesystem::path m_source = m_dir / "source";
  std::string m_long_name;
  SnapshotProgress m_progress;
};

TEST_F(AssemblyTest, FolderBecomesVerifiedArchiveReadByGnuTarAndPython) {
  MOOR_REQUIRE(std::filesystem::exists(kGnuTar), "missing test peer " << kGnuTar);
  MOOR_REQUIRE(std::filesystem::exists(kPython), "missing test peer " << kPython);
  LocalFolderSource source(m_source);
  // Taken before the assembly as a lower bound for created_at. Both are cut to whole seconds, so
  // they may well be equal, and the comparison below allows that.
  const auto before = std::chrono::system_clock::now();
  auto staged = assemble(source);
  ASSERT_TRUE(staged) << staged.error().report();

  const std::filesystem::path staging = staged->file.staging_path();
  EXPECT_THAT(staging.filename().string(), StartsWith(".quillmoor-backup-" + std::string(kId) + "-"));
  // The fixed prefix has 18 characters, then come the id with 36, a dash, 6 random characters and
  // ".tmp" with 4: 65 in all.
  EXPECT_EQ(staging.filename().string().size(), std::string(".quillmoor-backup-").size() + kId.size() + 1 + 6 + 4);
  EXPECT_EQ(staging.extension(), ".tmp");

  const Manifest& manifest = staged->manifest;
  EXPECT_EQ(manifest.format, 2U);
  EXPECT_EQ(manifest.id, kId);
  EXPECT_EQ(manifest.source_kind.text(), "local");
  EXPECT_GE(manifest.created_at,
            static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count()));
  std::vector<std::string> paths;
  for (const FileRecord& f : manifest.files) paths.push_back(f.path);
  // The order is that of the path bytes: "a", "b", "d", "e", and last the name starting with "Ü",
  // whose first UTF-8 byte is above all ASCII letters.
  const std::vector<std::string> expected = {"a/nested/file.bin", "b.txt", m_long_name, "empty",
                                             "Ünïcode — файл.txt"};
  EXPECT_EQ(paths, expected);
  for (const FileRecord& f : manifest.files) {
    // The digest is computed afresh from the source file, so it checks the hash taken during the
    // copy without relying on the archive.
    EXPECT_EQ(f.sha256, test::sha256_hex(read_file(m_source / f.path))) << f.path;
    EXPECT_EQ(f.size, read_file(m_source / f.path).size());
  }

  // The last entry is manifest.json (mtime 0) and exactly 1024 zero bytes end the file.
  const std::string bytes = read_file(staging);
  // Has to stop the test when it fails, because the subtraction in the next line would wrap around
  // on a file shorter than 1024 bytes.
  ASSERT_GE(bytes.size(), 2048U);
  EXPECT_EQ(bytes.substr(bytes.size() - 1024), std::string(1024, '\0'));
  // GNU tar prints times in the local zone by default; with --utc the mtime 0 reads as 1970-01-01
  // 00:00 on every machine.
  const std::string listing = run_ok({kGnuTar, "--utc", "-tvf", staging.string()});
  EXPECT_THAT(listing, HasSubstr("manifest.json"));
  // The listing ends with a newline, so the search starts one character before it and finds the
  // newline that precedes the last line. With a single line rfind gives npos, and adding 1 wraps
  // to 0, which takes the whole text.
  const auto last_line = listing.substr(listing.rfind('\n', listing.size() - 2) + 1);
  EXPECT_THAT(last_line, HasSubstr("1970-01-01 00:00 manifest.json"));
  EXPECT_THAT(listing, HasSubstr("files/" + m_long_name));

  // Python reads every member and the manifest, and its digests agree.
  const std::string script = R"(
import hashlib, json, sys, tarfile
t = tarfile.open(sys.argv[1])
names = t.getnames()
assert names[-1] == "manifest.json", names
m = json.loads(t.extractfile("manifest.json").read())
assert list(m.keys()) == ["format","id","profile_id","created_at","source_kind","consistency","files","excluded"], list(m.keys())
for f in m["files"]:
    member = t.getmember("files/" + f["path"])
    assert member.mode == 0o600 and member.size == f["size"] and member.mtime == f["modified"]
    assert hashlib.sha256(t.extractfile(member).read()).hexdigest() == f["sha256"]
print(len(m["files"]))
)";
  // A failed assertion ends the script before its print, so "5" means that all five members
  // passed. The exact key list also shows that a full archive has neither "base_id" nor
  // "inherited" in its manifest.
  EXPECT_EQ(run_ok({kPython, "-c", script, staging.string()}), "5\n");

  // Published without replacing; an existing archive of that name stays.
  ASSERT_TRUE(staged->file.commit(storage::Replace::Never));
  // The staging name is gone after the commit, so the archive was moved to its final name and not
  // left there twice.
  EXPECT_EQ(folder_names(m_archives.path()), std::vector<std::string>{std::string(kId) + ".tar"});
}

// The status and log texts are translated, so the language is fixed before they are compared. The
// callbacks hold references to this test's locals while m_progress belongs to the fixture, so
// nothing may report through it once the test body has returned.
TEST_F(AssemblyTest, ProgressStatusesLogLinesAndTransferEvents) {
  UiLanguageScope english(kUiEnglish);
  std::vector<JobStatus> statuses;
  std::vector<std::string> lines;
  m_progress.status = [&](const JobStatus& s) { statuses.push_back(s); };
  m_progress.log_line = [&](const std::string& l) { lines.push_back(l); };
  std::vector<Event> events;
  TransferSinkScope sink([&](const Event& e) { events.push_back(e); });
  LocalFolderSource source(m_source);
  ASSERT_TRUE(assemble(source));

  ASSERT_FALSE(statuses.empty());
  // The scan is shorter than the 200 ms between statuses, so copying comes first.
  EXPECT_EQ(statuses.front(), (JobStatus{"Copying files", 0, 5, "files"}));
  EXPECT_EQ(statuses.back(), (JobStatus{"Verifying and saving the archive", 5, 5, "files"}));
  // The report for the fifth file comes out as the verifying status above, not as "Copying files"
  // 5 of 5, so the last copying status says 4.
  EXPECT_EQ(statuses[statuses.size() - 2], (JobStatus{"Copying files", 4, 5, "files"}));
  EXPECT_THAT(lines, ::testing::Contains("File list ready. Files to copy: 5"));
  // Grouped by path because the checks are about each file's own sequence. Five groups also mean
  // that no event carries a path other than those of the five files; the empty file has its start
  // and its end like the rest.
  std::map<std::string, std::vector<std::string>> by_path;
  for (const Event& e : events) by_path[e.path].emplace_back(e.status.text());
  ASSERT_EQ(by_path.size(), 5U);
  for (const auto& [path, statuses_of] : by_path) {
    EXPECT_EQ(statuses_of.front(), "started") << path;
    EXPECT_EQ(statuses_of.back(), "completed") << path;
  }
  EXPECT_EQ(events.front().phase, "Writing archive");
  EXPECT_EQ(events.front().count, 5U);
}

TEST_F(AssemblyTest, ConsistencyNoteIsTheSourcesInTheThreadsLanguage) {
  // Opened before the assembly, since the note is stored in the manifest as finished text and not
  // as a key translated when it is read.
  UiLanguageScope russian(kUiRussian);
  LocalFolderSource source(m_source);
  auto staged = assemble(source, SourceKind::Sftp);  // the kind names the project; the note is the source's
  ASSERT_TRUE(staged);
  EXPECT_EQ(staged->manifest.consistency, "Файловый снимок без остановки сайта; БД не включена");
}

// A listed file's content served from memory.
struct MemoryReader final : SourceFileReader {
  // `content` is declared before `source` and so is filled first; `source` is then built from the
  // reader's own string, not from the parameter that has just been moved from.
  explicit MemoryReader(std::string data) : content(std::move(data)), source(content) {}
  Result<std::size_t> read(std::span<std::byte> buffer) override { return source.read(buffer); }
  std::string content;
  MemorySource source;
};

// A source whose shape and listing the test decides.
class ScriptedSource : public SnapshotSource {
 public:
  // The listed size and the real content are independent, which lets a test announce 10 bytes and
  // deliver 5.
  std::vector<std::pair<SourceFile, std::string>> files;  // listed file, its real content
  std::optional<WebSummary> web;
  std::optional<DatabaseSummary> database;
  // Runs at the start of each open, before any byte of that file is read; a test uses it to act at
  // a known point of the copy.
  std::function<void()> on_open;

  // Passes the files on in the order given, duplicates and clashing paths included, so that
  // refusing them is left to the assembly.
  Result<SourceListing> list_source_files(const std::function<void(std::uint64_t)>& found) override {
    SourceListing listing;
    for (const auto& [file, content] : files) listing.files.push_back(file);
    found(listing.files.size());
    return listing;
  }
  Result<std::unique_ptr<SourceFileReader>> open_source_file(const SourceFile& file) override {
    if (on_open) on_open();
    for (const auto& [listed, content] : files) {
      // The listing holds copies of these entries, so a match normally comes from equality and not
      // from the address. Of two equal entries the first one serves both.
      if (&listed == &file || listed == file) return std::unique_ptr<SourceFileReader>(new MemoryReader(content));
    }
    return Error("not listed");
  }
  [[nodiscard]] std::string copy_phase() const override { return "Copying"; }
  [[nodiscard]] std::optional<WebSummary> web_summary() const override { return web; }
  [[nodiscard]] std::optional<DatabaseSummary> database_summary() const override { return database; }
};

SourceFile listed(std::vector<std::string> path, std::uint64_t size, std::int64_t modified = 1700000000) {
  return SourceFile{std::move(path), size, modified};
}

// The components of a path of exactly `bytes` bytes, none longer than 255.
std::vector<std::string> path_of_length(std::size_t bytes) {
  // Each turn adds a component of 200 bytes and its slash, 201 in all. For 65530 that makes 325
  // turns (65325 bytes) and a last component of 205. The loop goes on only above 255, so at least
  // 55 bytes remain after a turn and the last component is not empty.
  std::vector<std::string> components;
  while (bytes > 255) {
    components.emplace_back(200, 'd');
    bytes -= 201;
  }
  components.emplace_back(bytes, 'f');
  return components;
}

TEST_F(AssemblyTest, RefusalsLeaveNoStagingFile) {
  UiLanguageScope english(kUiEnglish);
  std::string cyrillic_150;
  // Appended as a string because the letter takes two bytes in UTF-8, so the count-and-character
  // constructor cannot repeat it. With ".txt" the name comes to 304 bytes.
  for (int i = 0; i < 150; ++i) cyrillic_150 += "Ж";
  struct Case {
    const char* name;
    std::vector<std::pair<SourceFile, std::string>> files;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"duplicate path", {{listed({"a"}, 1), "1"}, {listed({"a"}, 1), "1"}}, "Duplicate filename: a"},
      {"file shrank", {{listed({"short"}, 10), "12345"}}, "Source shrank while reading short"},
      {"time before 1970", {{listed({"old"}, 1, -5), "1"}}, "Could not copy old"},
      // An SFTP or FTP server on a file system that counts UTF-16 units may
      // list a name of 150 Cyrillic letters (300 bytes). The scripted source
      // stands in for that server: no file system here can hold the name, so
      // no real peer could serve it from this machine.
      {"name too long to restore here",
       {{listed({"a"}, 1), "1"}, {listed({"docs", cyrillic_150 + ".txt"}, 1), "1"}},
       "A file name is longer than 255 bytes and could not be restored on this system: docs/" + cyrillic_150 +
           ".txt. Rename the file at the source and run the backup again."},
      // A broken or hostile FTP or SFTP server may list a name as a file and
      // as a folder, or a path longer than a TAR long name holds; the
      // scripted source stands in for it, as no file system here holds such
      // a tree. The archive would be written, but never read back.
      {"a file, then a folder of its name",
       {{listed({"a"}, 1), "1"}, {listed({"a", "b"}, 1), "2"}},
       "Archive path is both a file and a folder: a"},
      {"a folder, then a file of its name",
       {{listed({"a", "b", "c"}, 1), "1"}, {listed({"a", "b"}, 1), "2"}},
       "Archive path is both a file and a folder: a/b"},
      // "files/", the path and a NUL: one byte more than a long name holds.
      {"path one byte over 64 KiB", {{listed(path_of_length(65530), 1), "1"}}, "Invalid long archive filename"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSource source;
    source.files = c.files;
    auto staged = assemble(source);
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().text(), c.error);
    // The failed result is still in scope here, so the staging file was deleted by the assembly
    // itself and not by the end of this block.
    EXPECT_TRUE(folder_names(m_archives.path()).empty());
  }

  // The longest path a long name holds is kept.
  ScriptedSource longest;
  // With "files/" (6 bytes) and the closing NUL, 65529 bytes make exactly 65536, the 64 KiB limit
  // that the last case above exceeds by one.
  longest.files = {{listed(path_of_length(65529), 1), "1"}};
  auto staged = assemble(longest);
  ASSERT_TRUE(staged) << staged.error().report();
  // A second reading by path, apart from the one the assembly did. `staged` has to live until
  // then, as it is not committed.
  auto read = check_snapshot_archive(staged->file.staging_path(), nullptr, std::nullopt, format_checks_only());
  EXPECT_TRUE(read) << read.error().report();
}

// A path the new archive stores may clash with one it inherits, which only
// the base holds: the scripted source lists "a" unchanged and now also
// "a/b", as a broken server could.
TEST_F(AssemblyTest, AStoredPathThatClashesWithAnInheritedOneIsRefused) {
  ScriptedSource source;
  // 5000 bytes take ten data blocks and a header in the archive, so leaving the file out saves
  // more than the base fields add to the manifest.
  source.files = {{listed({"a"}, 5000), std::string(5000, 'a')}};
  auto full = assemble(source);
  ASSERT_TRUE(full) << full.error().report();
  // The commit gives the base its final path; without it the file would vanish together with
  // `full`.
  ASSERT_TRUE(full->file.commit(storage::Replace::Never));
  auto base = read_snapshot_archive(full->file.final_path(), nullptr, std::nullopt, kId, 0, format_checks_only());
  ASSERT_TRUE(base) << base.error().report();

  // "a" keeps its size and content and is left out of the new archive, so the clash does not show
  // among the stored entries and has to be looked for across inherited and stored paths together.
  source.files.push_back({listed({"a", "b"}, 1), "b"});
  AssemblyOptions options;
  // Hands out a pointer into `base`, which is declared outside the callback and so outlives the
  // assembly, as ArchiveBase requires.
  options.base = [&]() -> std::optional<ArchiveBase> { return ArchiveBase{std::string(kId), &*base}; };
  auto next = assemble_snapshot_archive(source, kProfile, SourceKind::Local, m_archives.path(),
                                        "9b1d2c3e-4f5a-4b6c-8d7e-0f1a2b3c4d5e", false, m_progress,
                                        format_checks_only(), options);
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error().text(), "Archive path is both a file and a folder: a");
  EXPECT_EQ(folder_names(m_archives.path()), std::vector<std::string>{std::string(kId) + ".tar"});
}

TEST_F(AssemblyTest, EstimateIsCheckedBeforeAnythingIsWritten) {
  UiLanguageScope english(kUiEnglish);
  LocalFolderSource source(m_source);
  std::vector<std::uint64_t> asked;
  AssemblyOptions options;
  // Reports just the reserve as free. The five files are estimated at less than 100 KiB, far below
  // 32 MiB, so the refusal shows that the reserve is not available to the archive.
  options.probe = [&](const std::filesystem::path&) -> Result<std::uint64_t> {
    return std::uint64_t{storage::kFreeSpaceReserve};
  };
  auto staged = assemble(source, SourceKind::Local, options);
  ASSERT_FALSE(staged);
  EXPECT_THAT(staged.error().text(), StartsWith("Insufficient disk space. Available 32 MiB"));
  EXPECT_TRUE(folder_names(m_archives.path()).empty());

  // 16384 + per file: path bytes + size rounded to 512 + 1024.
  const std::vector<SourceFile> files = {listed({"ab", "c"}, 1), listed({"d"}, 512)};
  // "ab/c" counts 4 bytes with its slash, and without the "files/" prefix. Its 1 byte of data is
  // rounded up to 512, while a size of exactly 512 stays as it is; the sum is 19461.
  EXPECT_EQ(*estimate_archive_size(files), 16384U + (4 + 512 + 1024) + (1 + 512 + 1024));
  // Rounding this size up to 512 bytes passes the end of the 64-bit range. Wrapped to 0 it would
  // give an estimate of 17409 bytes, which nearly every disk would pass.
  const std::vector<SourceFile> huge = {listed({"a"}, UINT64_MAX - 100)};
  auto overflow = estimate_archive_size(huge);
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().text(), "The archive size exceeds the supported range");
}

TEST_F(AssemblyTest, StopBetweenBlocksDeletesTheStagingFile) {
  const auto token = new_child_token();
  CancelScope scope(token);
  ScriptedSource source;
  source.files = {{listed({"one"}, 200000), std::string(200000, 'a')}, {listed({"two"}, 3), "abc"}};
  int opened = 0;
  source.on_open = [&] {
    // The open itself still succeeds after the request, so the error has to come from a
    // cancellation test during the copy. The staging file exists by then, which gives the last
    // check of this test its meaning.
    if (++opened == 2) request_cancel(*token);
  };
  auto staged = assemble(source);
  ASSERT_FALSE(staged);
  EXPECT_TRUE(is_cancelled_error(staged.error())) << staged.error().report();
  EXPECT_TRUE(folder_names(m_archives.path()).empty());
}

TEST_F(AssemblyTest, FullManifestWithSummariesIsReadBack) {
  ScriptedSource source;
  source.files = {{listed({"site", "index.html"}, 5), "hello"}};
  // Both summaries are set at once, so one manifest carries both optional parts through encoding
  // and decoding.
  source.web = WebSummary{3, 1, true, "site/offline/index.html"};
  source.database = DatabaseSummary{DatabaseEngine::Postgresql,
                                    "shop",
                                    "postgresql-custom",
                                    "database/postgresql.dump",
                                    0,
                                    std::string(64, '0'),
                                    "pg_dump 15",
                                    1,
                                    2,
                                    {"warn"}};
  auto staged = assemble(source, SourceKind::Http);
  ASSERT_TRUE(staged) << staged.error().report();
  auto read = check_snapshot_archive(staged->file.staging_path(), nullptr, std::nullopt, format_checks_only());
  ASSERT_TRUE(read) << read.error().report();
  // Compares the whole manifest, so a field that is lost or altered between writing and reading
  // fails here without being named.
  EXPECT_EQ(read->manifest, staged->manifest);
}

// manifest.json is written as it is encoded, never held whole: the length
// it is measured at (records, the commas between them, the rest) is the
// limit's, and the bytes are exactly the encoded manifest.
TEST(ManifestEntryTest, SixteenMebibytesAreWrittenAndOneByteMoreIsTooLarge) {
  Manifest manifest = test::manifest_of({}, kId);
  for (int i = 0; i < 50000; ++i) {
    manifest.files.push_back(FileRecord{"folder/file-" + std::to_string(i), 1, std::string(64, 'e'), 1700000000});
  }
  // Emptied before measuring, so that each "x" added later lengthens the JSON by exactly one byte:
  // the letter needs no escape. The records alone must stay below the limit, or the subtraction
  // for the filler would wrap around.
  manifest.consistency.clear();
  const std::size_t bare = MUST(encode_manifest(manifest)).size();
  manifest.consistency.assign(kManifestMaxBytes - bare, 'x');

  StringSink sink;
  TarWriter writer(sink);
  ASSERT_TRUE(write_manifest_entry(writer, manifest));
  ASSERT_TRUE(writer.finish());
  const std::string& bytes = sink.data();
  // One header block, 16 MiB of data and the two zero blocks of the end marker. 16 MiB is a
  // multiple of 512, so no padding comes between: 512 + 16777216 + 1024 = 16778752 bytes.
  ASSERT_EQ(bytes.size(), kTarBlockSize + kManifestMaxBytes + 2 * kTarBlockSize);
  EXPECT_EQ(bytes.substr(0, kTarBlockSize), as_text(make_file_header("manifest.json", kManifestMaxBytes, 0)));
  // Compared as a truth value, so a mismatch does not print two texts of 16 MiB.
  EXPECT_TRUE(bytes.compare(kTarBlockSize, kManifestMaxBytes, MUST(encode_manifest(manifest))) == 0);

  manifest.consistency.push_back('x');
  StringSink over_sink;
  TarWriter over(over_sink);
  const Result<void> refused = write_manifest_entry(over, manifest);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "Manifest too large");
  // The limit is tested before the header goes out: the header states the size, and bytes already
  // in the stream cannot be taken back.
  EXPECT_EQ(over.position(), 0U);
}

}  // namespace
}  // namespace moor::snapshot

namespace moor::snapshot {
namespace {

TEST(SnapshotProgressTest, ScanningIsThrottledAndWalkingLogsOnce) {
  // The throttle reads this clock through the scope, so the intervals below are exact and the test
  // does not wait.
  moor::testing::FakeClock clock;
  MonotonicClockScope scope(clock);
  UiLanguageScope english(kUiEnglish);
  std::vector<JobStatus> statuses;
  std::vector<std::string> lines;
  SnapshotProgress progress;
  progress.status = [&](const JobStatus& s) { statuses.push_back(s); };
  progress.log_line = [&](const std::string& l) { lines.push_back(l); };
  report_snapshot_progress(progress, Scanned{0});
  // No time has passed since the first report, so this one gives no status. The next, 200 ms
  // later, does, and so does the one 5 s after that: three statuses from four reports. The log
  // line is held back longer: none comes at 0 or 200 ms, one at 5.2 s.
  report_snapshot_progress(progress, Scanned{1});
  clock.advance(std::chrono::milliseconds(200));
  report_snapshot_progress(progress, Scanned{2});
  clock.advance(std::chrono::seconds(5));
  report_snapshot_progress(progress, Scanned{3});
  EXPECT_EQ(statuses.size(), 3U);
  EXPECT_EQ(statuses.back(), (JobStatus{"Scanning folders, files found", 3, std::nullopt, "files"}));
  EXPECT_EQ(lines, std::vector<std::string>{"Scanning folders. Files found: 3"});

  lines.clear();
  progress.sftp = true;
  // The first report of a walk writes the opening line and the second writes none; the closing
  // line comes with the copy report whose count equals its total. The same progress object must
  // take all three, as it carries what has been logged.
  report_snapshot_progress(progress, Walked{0});
  report_snapshot_progress(progress, Walked{1});
  report_snapshot_progress(progress, Copied{1, 1});
  EXPECT_EQ(lines,
            (std::vector<std::string>{"Walking SFTP folders, files copied", "SFTP walk finished. Files copied: 1"}));
  // The clock has not moved since the last scanning status, yet this one comes out, so the closing
  // status does not wait for the interval.
  EXPECT_EQ(statuses.back(), (JobStatus{"Verifying and saving the archive", 1, 1, "files"}));
}

}  // namespace
}  // namespace moor::snapshot

namespace moor::snapshot {
namespace {

// A lane that serves files from memory with a modification time of its own.
class MemoryLane final : public TransferLane {
 public:
  // Keeps a reference to the source's map, so what a test changes there before the assembly is
  // what the lane sends. Both lanes read the same map from their threads, so it must not change
  // while the assembly runs.
  explicit MemoryLane(std::map<std::string, std::string>& contents) : m_contents(contents) {}
  Result<std::string> download_file(const BatchRecord& file, std::uint64_t, std::uint64_t,
                                    LaneStreamWriter& writer) override {
    ++downloads;
    const std::string& data = m_contents.at(file.archive_path);
    // The time goes out before the data and differs from the 1700000000 of the listing, which lets
    // a test tell which of the two reached the manifest.
    TRY(send_lane_chunk(writer, LaneMetadata{1600000000}));
    TRY(write_lane_stream(writer, std::as_bytes(std::span(data.data(), data.size()))));
    // The digest covers what was sent, not what was listed, so it is consistent even when the
    // content was cut short.
    return test::sha256_hex(data);
  }
  // Each lane has a counter of its own, and the tests read it after the assembly has returned.
  int downloads = 0;

 private:
  std::map<std::string, std::string>& m_contents;
};

// A remote source with two lanes; files under "local" stay off the lanes.
class LaneSource final : public SnapshotSource {
 public:
  std::map<std::string, std::string> contents{{"a", "first"}, {"b", std::string(200000, 'b')}, {"c", "third"}};
  // A copy, declared after `contents` and before the lanes that refer to it. A test that changes
  // `contents` assigns it here again; the assignment replaces the entries but keeps the map
  // object, so the lanes' references stay valid.
  std::map<std::string, std::string> served = contents;  // what the lanes send
  MemoryLane lane1{served};
  MemoryLane lane2{served};
  std::size_t min_batch = 1;
  std::vector<std::string> sequential;  // files copied on the job's thread

  Result<SourceListing> list_source_files(const std::function<void(std::uint64_t)>&) override {
    SourceListing listing;
    // Sizes come from `contents`, not from `served`, so the two can be made to disagree. The map
    // iterates in key order, which fixes how files fall into chunks.
    for (const auto& [path, data] : contents) listing.files.push_back(SourceFile{{path}, data.size(), 1700000000});
    return listing;
  }
  Result<std::unique_ptr<SourceFileReader>> open_source_file(const SourceFile& file) override {
    // Records the files that bypass the lanes, in the order in which they are opened.
    sequential.push_back(file.relative_path.front());
    return std::unique_ptr<SourceFileReader>(new MemoryReader(contents.at(file.relative_path.front())));
  }
  [[nodiscard]] std::string copy_phase() const override { return "Copying"; }
  Result<TransferLanes> prepare_download_lanes() override { return TransferLanes{{&lane1, &lane2}, min_batch}; }
  [[nodiscard]] bool copies_over_lanes(const SourceFile& file) const override {
    return !file.relative_path.front().starts_with("local");
  }
};

TEST(AssemblyLanesTest, FilesGoThroughLanesInChunksWithTheLanesTimes) {
  moor::testing::TempDir archives("moor-archives-");
  // The smallest batch stays at 1 here, so the leftover "c" still qualifies for a lane; it goes to
  // the first one again, which gives the counts 2 and 1.
  LaneSource source;
  SnapshotProgress progress;
  auto staged = assemble_snapshot_archive(source, "p", SourceKind::Ftp, archives.path(), kId, false, progress,
                                          format_checks_only());
  ASSERT_TRUE(staged) << staged.error().report();
  // Three files over two lanes: a chunk of two, then a single file, still over a lane.
  EXPECT_EQ(source.lane1.downloads, 2);
  EXPECT_EQ(source.lane2.downloads, 1);
  EXPECT_TRUE(source.sequential.empty());
  ASSERT_EQ(staged->manifest.files.size(), 3U);
  for (const FileRecord& f : staged->manifest.files) {
    // The time sent by the lane replaces the one of the listing.
    EXPECT_EQ(f.modified, 1600000000U);
    EXPECT_EQ(f.sha256, test::sha256_hex(source.contents[f.path]));
  }
}

TEST(AssemblyLanesTest, ChunksBelowTheLanesBatchAndFilesOffTheLanesAreCopiedOnTheJobsThread) {
  moor::testing::TempDir archives("moor-archives-");
  LaneSource source;
  source.min_batch = 2;
  source.contents["local-1"] = "off the lanes";
  source.contents["local-2"] = "also off";
  source.served = source.contents;
  SnapshotProgress progress;
  auto staged = assemble_snapshot_archive(source, "p", SourceKind::Sftp, archives.path(), kId, false, progress,
                                          format_checks_only());
  ASSERT_TRUE(staged) << staged.error().report();
  // a, b over the lanes; c alone below the batch size; both local files apart.
  EXPECT_EQ(source.lane1.downloads + source.lane2.downloads, 2);
  EXPECT_EQ(source.sequential, (std::vector<std::string>{"c", "local-1", "local-2"}));
  ASSERT_EQ(staged->manifest.files.size(), 5U);
  for (const FileRecord& f : staged->manifest.files) {
    EXPECT_EQ(f.sha256, test::sha256_hex(source.contents[f.path])) << f.path;
  }
}

TEST(AssemblyLanesTest, LaneDataShorterThanListedIsRefused) {
  moor::testing::TempDir archives("moor-archives-");
  LaneSource source;
  SnapshotProgress progress;
  source.served["b"].resize(100);  // the listing says 200000 bytes
  auto staged = assemble_snapshot_archive(source, "p", SourceKind::Ftp, archives.path(), kId, false, progress,
                                          format_checks_only());
  ASSERT_FALSE(staged);
  // The lane's digest matches the 100 bytes it sent, so the hash cannot reveal the loss; the
  // comparison with the listed size does. The message is the one a short file gives on the job's
  // thread.
  EXPECT_EQ(staged.error().text(), "Source shrank while reading b");
  EXPECT_TRUE(folder_names(archives.path()).empty());
}

TEST(AssemblyLanesTest, OnABaseTheLanesAndTheJobsThreadLeaveUnchangedFilesOut) {
  moor::testing::TempDir archives("moor-archives-");
  LaneSource source;
  source.min_batch = 2;
  source.contents["local-1"] = std::string(3000, 'l');
  source.contents["local-2"] = "also off";
  source.served = source.contents;
  SnapshotProgress progress;
  auto full = assemble_snapshot_archive(source, "p", SourceKind::Ftp, archives.path(), kId, false, progress,
                                        format_checks_only());
  ASSERT_TRUE(full) << full.error().report();
  ASSERT_TRUE(full->file.commit(storage::Replace::Never));
  auto base = read_snapshot_archive(full->file.final_path(), nullptr, std::nullopt, kId, 0, format_checks_only());
  ASSERT_TRUE(base) << base.error().report();

  // One file changes over the lanes ("a"), one on the job's thread ("local-2").
  source.contents["a"] = "FIRST";
  source.contents["local-2"] = "ALSO OFF";
  source.served = source.contents;
  AssemblyOptions options;
  // The callback is asked after the listing; the contents it points to stay in `base` until the
  // test ends.
  options.base = [&]() -> std::optional<ArchiveBase> { return ArchiveBase{std::string(kId), &*base}; };
  constexpr std::string_view kNext = "9b1d2c3e-4f5a-4b6c-8d7e-0f1a2b3c4d5e";
  auto next = assemble_snapshot_archive(source, "p", SourceKind::Ftp, archives.path(), kNext, false, progress,
                                        format_checks_only(), options);
  ASSERT_TRUE(next) << next.error().report();
  EXPECT_EQ(next->manifest.base_id, std::string(kId));
  // "b" went over a lane, "c" and "local-1" over the job's thread, so both ways of copying leave
  // out unchanged files.
  EXPECT_EQ(next->manifest.inherited, (std::set<std::string>{"b", "c", "local-1"}));
  // The manifest describes the whole snapshot: inherited files keep their records and digests,
  // although their data is in the base.
  ASSERT_EQ(next->manifest.files.size(), 5U);
  for (const FileRecord& f : next->manifest.files) {
    EXPECT_EQ(f.sha256, test::sha256_hex(source.contents[f.path])) << f.path;
  }
  // Reads the entries that are really in the file, so it shows that the data of the inherited
  // files was left out and not merely marked in the manifest.
  auto stored = test::read_entries_of(next->file.staging_path());
  ASSERT_TRUE(stored) << stored.error().report();
  std::set<std::string> paths;
  for (const auto& [path, member] : stored->members) paths.insert(path);
  EXPECT_EQ(paths, (std::set<std::string>{"a", "local-2"}));
}

}  // namespace
}  // namespace moor::snapshot

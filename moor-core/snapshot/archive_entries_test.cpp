/*
 * Runs the archive walk over archives made by Python's tarfile, by GNU tar and by the test
 * builder, and checks which are refused, with what text, and what an accepted one yields. The
 * archives of the two outside tools go through a file in the fixture's temporary folder and are
 * read back with read_entries_of; the others are built in memory and handed to the walk as a
 * MemorySource. Refusals are compared by their whole text, apart from cancellation, which is
 * checked by its kind. An archive turned away by a different check than the intended one therefore
 * fails its test.
 */
#include "moor-core/snapshot/archive_entries.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "moor-core/snapshot/archive_test_util.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::snapshot {
namespace {

using moor::testing::TempDir;
using test::kGnuTar;
using test::kPython;
using test::run_ok;
using test::sha256_hex;

// Python's tarfile writes the hostile archives: every snippet gets these
// helpers and writes to `out`.
constexpr const char* kPythonPrelude = R"PY(
import io, sys, tarfile
out = sys.argv[1]
MANIFEST = b'{"format":2}'
def entry(t, name, data=b"", type=tarfile.REGTYPE, **fields):
    info = tarfile.TarInfo(name)
    info.size = len(data)
    info.type = type
    info.mtime = 1700000000
    for k, v in fields.items():
        setattr(info, k, v)
    t.addfile(info, io.BytesIO(data))
def longname(t, data):
    entry(t, "././@LongLink", data, type=tarfile.GNUTYPE_LONGNAME)
def archive(fmt=tarfile.GNU_FORMAT):
    return tarfile.open(out, "w", format=fmt, encoding="utf-8", errors="surrogateescape")
def patch(offset, data):
    with open(out, "r+b") as f:
        f.seek(offset)
        f.write(data)
def truncate(size):
    with open(out, "r+b") as f:
        f.truncate(size)
# tarfile pads to 10240 bytes: what follows the first end block of an
# archive of 2048 bytes of entries.
TRAILING = 10240 - 2048 - 512
def append(data):
    with open(out, "ab") as f:
        f.write(data)
)PY";

// One archive that must be refused: the snippet that writes it and the exact text of the error.
// The name only labels the trace of a failing case.
struct HostileCase {
  const char* name;
  const char* python;  // the snippet after the prelude
  // Compared for equality, so a path in the text must match too, with its control characters in
  // escaped form.
  std::string refusal;
};

// Fixture for the tests that need a real file on disk. GoogleTest builds a new one for each test,
// so archives of one test are not seen by another.
class ArchiveEntriesTest : public ::testing::Test {
 protected:
  // Runs the prelude and the snippet as one Python program, with the archive path as its first
  // argument, which the prelude reads into out. The path is the same on every call, so a returned
  // path is good only until the next call.
  std::filesystem::path python_archive(const char* snippet) {
    const auto file = m_dir / "archive.tar";
    // A snippet that wrote nothing must not leave the previous case's archive to be read in its
    // place.
    std::filesystem::remove(file);
    run_ok({kPython, "-c", std::string(kPythonPrelude) + snippet, file.string()});
    return file;
  }

  // Holds the archive files and, for GNU tar, the source tree they are packed from.
  TempDir m_dir;
};

// Several cases break more than one rule, and their texts pin the order of the checks.
// "/etc/passwd" lies outside files/ but is reported as an unsafe path, and a long name after the
// manifest is reported as a misplaced manifest, not as a name without a file. The cases with an
// inner NUL show that only the last byte of a long name is its terminator: earlier NULs stay in
// the name and reach the path rules.
TEST_F(ArchiveEntriesTest, PythonMadeHostileArchivesAreRefusedWithTheirTexts) {
  MOOR_REQUIRE(std::filesystem::exists(kPython), "missing test peer " << kPython);
  // Offsets in the snippets count 512-byte blocks. A one-byte files/a takes a header and a data
  // block, as does the short manifest, so the entries end at 2048. Cutting at 1024 + 100 leaves
  // 100 bytes of the manifest's header, 2048 + 512 leaves one end block, and 2048 + 700 leaves one
  // plus 188 bytes of the next. Patching offset 6 turns files/a into files/b under the old
  // checksum.
  const HostileCase cases[] = {
      {"dot dot", R"(
with archive() as t:
    entry(t, "files/../evil", b"x"); entry(t, "manifest.json", MANIFEST))",
       "Unsafe archive path: files/../evil"},
      {"absolute", R"(
with archive() as t:
    entry(t, "/etc/passwd", b"x"); entry(t, "manifest.json", MANIFEST))",
       "Unsafe archive path: /etc/passwd"},
      {"symbolic link", R"(
with archive() as t:
    entry(t, "files/l", type=tarfile.SYMTYPE, linkname="/etc/shadow"); entry(t, "manifest.json", MANIFEST))",
       "Only regular files are accepted"},
      {"character device", R"(
with archive() as t:
    entry(t, "files/zero", type=tarfile.CHRTYPE, devmajor=1, devminor=5); entry(t, "manifest.json", MANIFEST))",
       "Only regular files are accepted"},
      {"pax header", R"(
with archive(tarfile.PAX_FORMAT) as t:
    entry(t, "files/" + "p" * 120, b"x"); entry(t, "manifest.json", MANIFEST))",
       "Only regular files are accepted"},
      {"duplicate name", R"(
with archive() as t:
    entry(t, "files/a", b"1"); entry(t, "files/a", b"2"); entry(t, "manifest.json", MANIFEST))",
       "Duplicate filename or file count limit"},
      {"missing manifest", R"(
with archive() as t:
    entry(t, "files/a", b"1"))",
       "Missing manifest"},
      {"oversized manifest", R"(
with archive() as t:
    entry(t, "files/a", b"1"); entry(t, "manifest.json", b" " * (16 * 1024 * 1024 + 1)))",
       "Invalid or oversized manifest"},
      {"manifest not last", R"(
with archive() as t:
    entry(t, "files/a", b"1"); entry(t, "manifest.json", MANIFEST); entry(t, "files/b", b"2"))",
       "Manifest must be the final archive entry"},
      {"long name after manifest", R"(
with archive() as t:
    entry(t, "manifest.json", MANIFEST); longname(t, b"files/x\0"))",
       "Manifest must be the final archive entry"},
      {"size past the end", R"(
with archive() as t:
    entry(t, "files/a", b"z" * 1000); entry(t, "manifest.json", MANIFEST)
truncate(512 + 100))",
       "Truncated archive file: a"},
      {"header cut short", R"(
with archive() as t:
    entry(t, "files/a", b"z"); entry(t, "manifest.json", MANIFEST)
truncate(1024 + 100))",
       "Unexpected end of archive inside a header"},
      {"bad checksum", R"(
with archive() as t:
    entry(t, "files/a", b"1"); entry(t, "manifest.json", MANIFEST)
patch(6, b"b"))",
       "Archive header checksum mismatch"},
      {"garbage after end marker", R"(
with archive() as t:
    entry(t, "files/a", b"1"); entry(t, "manifest.json", MANIFEST)
append(b"x"))",
       "Invalid data after TAR end marker"},
      {"more than 1 MiB of zeros after the end", R"(
with archive() as t:
    entry(t, "files/a", b"1"); entry(t, "manifest.json", MANIFEST)
append(bytes(1024 * 1024 - TRAILING + 512)))",
       "Invalid data after TAR end marker"},
      {"no end marker", R"(
with archive() as t:
    entry(t, "files/a", b"1"); entry(t, "manifest.json", MANIFEST)
truncate(2048))",
       "Missing TAR end marker"},
      {"one end block", R"(
with archive() as t:
    entry(t, "files/a", b"1"); entry(t, "manifest.json", MANIFEST)
truncate(2048 + 512))",
       "Missing TAR end marker"},
      {"end marker cut inside a block", R"(
with archive() as t:
    entry(t, "files/a", b"1"); entry(t, "manifest.json", MANIFEST)
truncate(2048 + 700))",
       "Missing TAR end marker"},
      {"entry outside files", R"(
with archive() as t:
    entry(t, "other.txt", b"1"); entry(t, "manifest.json", MANIFEST))",
       "Unexpected archive entry"},
      {"files without slash", R"(
with archive() as t:
    entry(t, "files", b"1"); entry(t, "manifest.json", MANIFEST))",
       "Unexpected archive entry"},
      {"file, then a file inside it", R"(
with archive() as t:
    entry(t, "files/a", b"1"); entry(t, "files/a/b", b"2"); entry(t, "manifest.json", MANIFEST))",
       "Archive path is both a file and a folder: a"},
      {"file inside a folder, then the folder as a file", R"(
with archive() as t:
    entry(t, "files/x/y/z/w", b"1"); entry(t, "files/x/y", b"2"); entry(t, "manifest.json", MANIFEST))",
       "Archive path is both a file and a folder: x/y"},
      {"deep file below a file", R"(
with archive() as t:
    entry(t, "files/k/f", b"1"); entry(t, "files/k/l", b"1"); entry(t, "files/k/f/g/h", b"2")
    entry(t, "manifest.json", MANIFEST))",
       "Archive path is both a file and a folder: k/f"},
      {"non-UTF-8 header name", R"(
with archive() as t:
    entry(t, "files/\udcff", b"1"); entry(t, "manifest.json", MANIFEST))",
       "Invalid filename"},
      // Names are shown with their control characters escaped, whole.
      {"control character", R"(
with archive() as t:
    entry(t, "files/a\x01b", b"1"); entry(t, "manifest.json", MANIFEST))",
       R"(Filename is not portable: files/a\x01b)"},
      {"line feed and terminal colour", R"(
with archive() as t:
    entry(t, "files/a\nb\x1b[31m", b"1"); entry(t, "manifest.json", MANIFEST))",
       R"(Filename is not portable: files/a\nb\x1b[31m)"},
      {"long name with an inner NUL", R"(
with archive() as t:
    longname(t, b"files/a\0b\0"); entry(t, "z", b"1"); entry(t, "manifest.json", MANIFEST))",
       R"(Filename is not portable: files/a\x00b)"},
      {"long name escaping after an inner NUL", R"(
with archive() as t:
    longname(t, b"files/a\0/../../x\0"); entry(t, "z", b"1"); entry(t, "manifest.json", MANIFEST))",
       R"(Unsafe archive path: files/a\x00/../../x)"},
      {"colon", R"(
with archive() as t:
    entry(t, "files/c:d", b"1"); entry(t, "manifest.json", MANIFEST))",
       "Filename is not portable: files/c:d"},
      {"two long names in a row", R"(
with archive() as t:
    longname(t, b"files/x\0"); longname(t, b"files/y\0"); entry(t, "z", b"1"); entry(t, "manifest.json", MANIFEST))",
       "Invalid long archive filename"},
      {"long name of one byte", R"(
with archive() as t:
    longname(t, b"\0"); entry(t, "z", b"1"); entry(t, "manifest.json", MANIFEST))",
       "Invalid long archive filename"},
      {"long name over 64 KiB", R"(
with archive() as t:
    longname(t, b"files/" + b"x" * 65530 + b"\0"); entry(t, "z", b"1"); entry(t, "manifest.json", MANIFEST))",
       "Invalid long archive filename"},
      {"long name without terminator", R"(
with archive() as t:
    longname(t, b"files/abc"); entry(t, "z", b"1"); entry(t, "manifest.json", MANIFEST))",
       "Missing archive filename terminator"},
      {"long name not UTF-8", R"(
with archive() as t:
    longname(t, b"files/\xff\0"); entry(t, "z", b"1"); entry(t, "manifest.json", MANIFEST))",
       "invalid utf-8 sequence from index 6"},
      {"long name escaping", R"(
with archive() as t:
    longname(t, b"files/../../x\0"); entry(t, "z", b"1"); entry(t, "manifest.json", MANIFEST))",
       "Unsafe archive path: files/../../x"},
      {"long name at the end", R"(
with archive() as t:
    entry(t, "files/a", b"1"); longname(t, b"files/x\0"))",
       "Missing file after long archive filename"},
  };
  for (const HostileCase& c : cases) {
    // All cases share this loop body, so the trace is what tells which one failed.
    SCOPED_TRACE(c.name);
    auto result = test::read_entries_of(python_archive(c.python));
    // An assertion that ends the test, because the next line reads the error, which an accepted
    // archive does not have.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text(), c.refusal);
  }
}

// Counterpart of the hostile cases: the largest or smallest values that are still accepted, so
// that a limit moved by one step shows up in one test or the other.
TEST_F(ArchiveEntriesTest, PythonMadeLimitsPassAtTheirEdges) {
  MOOR_REQUIRE(std::filesystem::exists(kPython), "missing test peer " << kPython);
  // The long name has 6 + 65529 + 1 = 65536 bytes, one fewer than in the refused case; it also has
  // to replace the header name "z", which lies outside files/. Cutting at 2048 + 1024 leaves the
  // first end block and the single further block that is required. TRAILING is 10240 - 2048 - 512
  // = 7680, so appending 1 MiB less 7680 bytes puts exactly 1 MiB of zeros after the first end
  // block.
  const char* cases[] = {
      R"(
with archive() as t:
    entry(t, "files/a", b"1"); entry(t, "manifest.json", b" " * (16 * 1024 * 1024)))",
      R"(
with archive() as t:
    longname(t, b"files/" + b"x" * 65529 + b"\0"); entry(t, "z", b"1"); entry(t, "manifest.json", MANIFEST))",
      R"(
with archive() as t:
    entry(t, "files/a", b"1"); entry(t, "manifest.json", MANIFEST)
truncate(2048 + 1024))",
      R"(
with archive() as t:
    entry(t, "files/a", b"1"); entry(t, "manifest.json", MANIFEST)
append(bytes(1024 * 1024 - TRAILING)))",
      // Names that share a start with a file but not its folder.
      R"(
with archive() as t:
    for name in ["a", "ab/c", "a.b/c", "a b/c", "b/a", "b/a0/a", "c/d/e", "c/d/f", "c/g"]:
        entry(t, "files/" + name, b"1")
    entry(t, "manifest.json", MANIFEST))",
  };
  for (const char* snippet : cases) {
    // These cases have no names, so the snippet itself identifies a failure.
    SCOPED_TRACE(snippet);
    auto result = test::read_entries_of(python_archive(snippet));
    ASSERT_TRUE(result.has_value()) << result.error().text();
  }
}

// Checks the walk against entries as GNU tar itself writes them: long names, folders, symbolic
// links and hard links.
TEST_F(ArchiveEntriesTest, GnuTarMadeLinksAndFoldersAreRefusedAndItsFilesAccepted) {
  MOOR_REQUIRE(std::filesystem::exists(kGnuTar), "missing test peer " << kGnuTar);
  const auto src = m_dir / "src";
  // 126 characters do not fit the 100-byte name field of a TAR header, so GNU tar puts a long-name
  // entry before this file.
  const std::string long_name = "files/" + std::string(120, 'n');
  moor::testing::write_file(src / "files/a", "abc");
  moor::testing::write_file(src / long_name, "long");
  moor::testing::write_file(src / "manifest.json", R"({"format":2})");
  const auto file = (m_dir / "gnu.tar").string();
  // Packs the named members in the given order, which matters because the manifest has to come
  // last, and returns what the walk makes of the result.
  auto tar = [&](std::vector<std::string> members) {
    std::filesystem::remove(file);
    // Without recursion, naming "files" adds just the folder's own entry and not the files in it,
    // so each archive holds exactly the listed members.
    std::vector<std::string> argv = {kGnuTar, "--format=gnu", "--no-recursion", "-C", src.string(), "-cf", file};
    argv.insert(argv.end(), members.begin(), members.end());
    run_ok(argv);
    return test::read_entries_of(file);
  };

  auto accepted = tar({"files/a", long_name, "manifest.json"});
  ASSERT_TRUE(accepted.has_value()) << accepted.error().text();
  EXPECT_EQ(accepted->members.size(), 2u);
  EXPECT_EQ(accepted->members.at("a").sha256, sha256_hex("abc"));
  // Members are keyed without "files/", whose 6 characters are cut off here.
  EXPECT_EQ(accepted->members.at(long_name.substr(6)).sha256, sha256_hex("long"));
  EXPECT_EQ(accepted->manifest_json, R"({"format":2})");

  EXPECT_EQ(tar({"files", "files/a", "manifest.json"}).error().text(), "Only regular files are accepted");
  // GNU tar stores the link and not its target's content, so the target is never packed.
  std::filesystem::create_symlink("/etc/passwd", src / "files/link");
  EXPECT_EQ(tar({"files/link", "manifest.json"}).error().text(), "Only regular files are accepted");
  // Both names share one inode. GNU tar writes the first as a regular file and the second as a
  // link entry to it, so both must be in the list for a hard-link entry to appear.
  std::filesystem::create_hard_link(src / "files/a", src / "files/hard");
  EXPECT_EQ(tar({"files/a", "files/hard", "manifest.json"}).error().text(), "Only regular files are accepted");
}

// Follows accepted data through every output of the walk: digests, offsets, sizes, restored bytes,
// the manifest handler, the place of the S3 index and the total size.
TEST_F(ArchiveEntriesTest, OwnArchiveGivesDigestsOffsetsAndRestoredData) {
  // Larger than one 64 KiB piece: 3 * 65536 = 196608 leaves 3392 bytes for a fourth, so the digest
  // and the restored data must join several pieces.
  const std::string big(200000, 'q');
  const std::string archive = test::build_archive({{"a.txt", "alpha"},
                                                   {"dir/" + std::string(150, 'l'), big},
                                                   {"empty", ""},
                                                   {"s3-index.jsonl", "{\"format\":1}\n"}});
  // Writes into strings and flags that the test owns, because the walk takes ownership of the
  // restore file and the results must outlive it.
  struct Collected final : RestoreFile {
    std::string* out;
    bool* finished;
    Result<void> write(std::span<const std::byte> data) override {
      out->append(reinterpret_cast<const char*>(data.data()), data.size());
      return ok();
    }
    // Records the call, so that a file whose data arrived but which was never finished is noticed.
    Result<void> finish() override {
      *finished = true;
      return ok();
    }
  };
  // The restore files keep pointers to the values of these two maps. Entries of a std::map stay in
  // place when others are inserted, so those pointers remain valid as more files are opened; a
  // container that moves its elements would break this.
  std::map<std::string, std::string> restored;
  std::map<std::string, bool> finished;
  std::string manifest_seen;
  EntryWalkOptions options;
  // The path is only recorded in the members. The bytes come from the MemorySource, so no such
  // file has to exist.
  options.archive = std::make_shared<const std::filesystem::path>("/x/archive.tar");
  options.on_manifest = [&](std::string_view json) -> Result<void> {
    // The assignment copies the text, so the string does not depend on the view after the handler
    // returns.
    manifest_seen = json;
    return ok();
  };
  options.open_restore_file = [&](std::string_view path) -> Result<std::unique_ptr<RestoreFile>> {
    auto file = std::make_unique<Collected>();
    // Indexing creates the entry even if no data follows, which is how "empty" gets its empty
    // restored string.
    file->out = &restored[std::string(path)];
    file->finished = &finished[std::string(path)];
    return std::unique_ptr<RestoreFile>(std::move(file));
  };
  MemorySource source(archive);
  const ArchiveEntries entries = MUST(read_archive_entries(source, options));
  EXPECT_EQ(manifest_seen, R"({"format":2})");
  // The S3 index counts as a member as well, besides having its own location.
  ASSERT_EQ(entries.members.size(), 4u);
  for (const auto& [path, data] :
       std::map<std::string, std::string>{{"a.txt", "alpha"}, {"dir/" + std::string(150, 'l'), big}, {"empty", ""}}) {
    SCOPED_TRACE(path);
    const ArchiveMember& member = entries.members.at(path);
    EXPECT_EQ(member.sha256, sha256_hex(data));
    EXPECT_EQ(member.size, data.size());
    // In a plain archive the TAR stream is the file itself, so data_offset indexes the archive's
    // bytes directly.
    EXPECT_EQ(archive.substr(member.data_offset, member.size), data);
    EXPECT_EQ(*member.archive, "/x/archive.tar");
    EXPECT_EQ(restored.at(path), data);
    EXPECT_TRUE(finished.at(path));
  }
  ASSERT_TRUE(entries.s3_index.has_value());
  EXPECT_EQ(archive.substr(entries.s3_index->data_offset, entries.s3_index->size), "{\"format\":1}\n");
  // 5 bytes of "alpha", 200000 of the big file, none of "empty" and 13 of the index line make
  // 200018: the index counts towards the total, the manifest does not.
  EXPECT_EQ(entries.total_size, 5 + big.size() + 13);
}

// The limit is inclusive: 100000 files pass and one more is refused. Empty files keep the archive
// down to little more than a 512-byte header each, about 51 MB.
TEST_F(ArchiveEntriesTest, FileCountLimitAt100000Entries) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 100000; ++i) files.emplace_back("f" + std::to_string(i), "");
  {
    // The inner scope frees the first archive and its result before the second archive is built.
    const std::string archive = test::build_archive(files);
    MemorySource source(archive);
    auto result = read_archive_entries(source, {});
    ASSERT_TRUE(result.has_value()) << result.error().text();
    EXPECT_EQ(result->members.size(), 100000u);
  }
  // A name unlike all the others, since duplicates and the count limit share one text and only the
  // limit may be the cause here.
  files.emplace_back("one-more", "");
  const std::string archive = test::build_archive(files);
  MemorySource source(archive);
  EXPECT_EQ(read_archive_entries(source, {}).error().text(), "Duplicate filename or file count limit");
}

// The stream holds one header that claims a huge size and no data at all. A walk that tried the
// data first would report a truncated file, so the text proves that the size check comes earlier.
TEST_F(ArchiveEntriesTest, SizeOver100GiBIsRefusedBeforeAnyDataIsRead) {
  StringSink sink;
  const TarBlock header = make_file_header("files/huge", 100ULL * 1024 * 1024 * 1024 + 1, 0);
  MUST(sink.write(header));
  MemorySource source(sink.data());
  EXPECT_EQ(read_archive_entries(source, {}).error().text(), "Archive exceeds 100 GiB");

  // Exactly 100 GiB passes that check and then runs out of data.
  StringSink exact;
  // One byte less than above moves the failure from the size check to the missing data, which
  // fixes the limit as inclusive.
  MUST(exact.write(make_file_header("files/huge", 100ULL * 1024 * 1024 * 1024, 0)));
  MemorySource exact_source(exact.data());
  EXPECT_EQ(read_archive_entries(exact_source, {}).error().text(), "Truncated archive file: huge");
}

// Both callbacks can stop the walk, and their errors come back unchanged.
TEST_F(ArchiveEntriesTest, CheckpointAndManifestHandlerEndTheRead) {
  const std::string archive = test::build_archive({{"a", std::string(300000, 'a')}});
  int checks = 0;
  EntryWalkOptions options;
  options.checkpoint = [&checks]() -> Result<void> {
    // The checkpoint runs before each entry and each data piece. The 300000 bytes take five
    // pieces, so the third call falls inside the file's data and not between entries.
    if (++checks == 3) return Error::cancelled();
    return ok();
  };
  MemorySource source(archive);
  auto stopped = read_archive_entries(source, options);
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().kind(), ErrorKind::Cancelled);

  // A manifest that does not decode ends the read before the later checks
  // (here the garbage after the end marker).
  const std::string bad = test::build_archive({{"a", "1"}}, "not json") + "garbage";
  EntryWalkOptions decoding;
  decoding.on_manifest = [](std::string_view) -> Result<void> {
    return Error(ErrorKind::Json, "expected value at line 1 column 1");
  };
  MemorySource bad_source(bad);
  // If the end of the archive were checked first, this would be the text about invalid data after
  // the end marker.
  EXPECT_EQ(read_archive_entries(bad_source, decoding).error().text(), "expected value at line 1 column 1");
}

}  // namespace
}  // namespace moor::snapshot

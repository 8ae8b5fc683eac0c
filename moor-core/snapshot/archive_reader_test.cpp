// The archive reader over archives crafted here: manifest-level refusals,
// chains of bases, restores that publish only when everything passed, older
// archives encrypted by the `age` tool, and a flip of every bit of a small
// archive.
#include "moor-core/snapshot/archive_reader.h"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "moor-core/crypto/age_error.h"
#include "moor-core/snapshot/archive_file.h"
#include "moor-core/snapshot/archive_identity.h"
#include "moor-core/snapshot/archive_test_util.h"
#include "moor-core/snapshot/restore_folder.h"
#include "moor-core/source/archive_check_table.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-core/testing/terminal_process.h"

namespace moor::snapshot {
namespace {

namespace fs = std::filesystem;
using moor::testing::read_file;
using moor::testing::TempDir;
using moor::testing::write_file;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Names both the archive file and the restored folder in these tests; depth 0 reads pass it as the
// snapshot id.
constexpr std::string_view kId = "7d1e2f3a-4b5c-4d6e-8f70-8192a3b4c5d6";
// The base's file name comes from this id plus ".tar", so it has to be a lower-case hyphenated
// UUID, or the chain would be refused before the base is looked for.
constexpr std::string_view kBaseId = "11111111-2222-4333-8444-555555555555";
// Every entry is stored with this time, and the manifest has to record the same one: the case that
// adds 1 to a record's time expects an integrity failure.
constexpr std::uint64_t kMtime = 1700000000;
constexpr const char* kAge = "/usr/bin/age";

using Files = std::vector<std::pair<std::string, std::string>>;

Manifest manifest_of(const Files& files, std::string_view id = kId) { return test::manifest_of(files, id); }

// The files stored and the files listed are separate arguments, so a test can make the two
// disagree. An encoding failure stops at MUST and never looks like a refusal by the reader.
std::string archive_of(const Files& files, const Manifest& manifest) {
  return test::build_archive(files, MUST(encode_manifest(manifest)), kMtime);
}

// Lists the direct children only. Directory iteration has no fixed order, so the names are sorted
// before they are compared.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Gives each test its own folder and three sample files. Archives go through put and are then read
// at depth 0 with the real table of source checks.
class ReaderTest : public ::testing::Test {
 public:
  // The id becomes the file name, which is how an incremental archive finds its base. A second put
  // under the same id writes to the same path, so the loops below reuse one file.
  fs::path put(std::string_view id, const std::string& bytes) {
    const fs::path path = m_dir / (std::string(id) + ".tar");
    write_file(path, bytes);
    return path;
  }
  Result<ArchiveContents> read(const fs::path& path, const std::optional<fs::path>& restore = std::nullopt,
                               const SecretBuffer* password = nullptr) {
    return read_snapshot_archive(path, password, restore, kId, 0, source::archive_check_table());
  }

  // The tests compare whole error texts, so the English wording has to hold for as long as the
  // fixture lives.
  UiLanguageScope m_english{kUiEnglish};
  TempDir m_dir{"moor-reader-"};
  // Tests change these by index, so the order matters. The sizes cover different tar layouts: 5
  // bytes, none at all, and 70000 bytes, which is 136 full blocks of 512 and 368 bytes of a padded
  // last one.
  Files m_files = {{"a.txt", "alpha"}, {"dir/b.bin", std::string(70000, 'b')}, {"empty", ""}};
};

TEST_F(ReaderTest, RestorePublishesOnceAndRefusesAnExistingDestination) {
  const fs::path archive = put(kId, archive_of(m_files, manifest_of(m_files)));
  const fs::path parent = m_dir / "restore";
  fs::create_directories(parent);
  auto opened = open_snapshot_archive(archive, nullptr, parent, kId, source::archive_check_table());
  ASSERT_TRUE(opened) << opened.error().report();
  const fs::path final_folder = parent / ("Дорби-восстановление-" + std::string(kId));
  ASSERT_EQ(opened->restored, final_folder);
  for (const auto& [path, data] : m_files) EXPECT_EQ(read_file(final_folder / path), data) << path;
  // The published folder is the only child, so the staging folder was moved into place and not
  // copied beside it.
  EXPECT_EQ(names_in(parent), std::vector<std::string>{final_folder.filename()});

  // The same id leads to the same folder name, so this restore collides with the first. The
  // listing afterwards shows that its own staging folder is gone too.
  auto again = open_snapshot_archive(archive, nullptr, parent, kId, source::archive_check_table());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "Restore destination exists");
  EXPECT_EQ(names_in(parent), std::vector<std::string>{final_folder.filename()});

  // No restore parent is given, so the refusal can only concern the id itself.
  auto bad_id = open_snapshot_archive(archive, nullptr, std::nullopt, "not-a-uuid", source::archive_check_table());
  EXPECT_FALSE(bad_id);
}

TEST_F(ReaderTest, AFailedRestoreLeavesNothingBehind) {
  Manifest m = manifest_of(m_files);
  // The manifest is the archive's last entry, so the wrong digest becomes known only after the
  // data went into the staging folder. That makes this a test of the clean-up, not just of the
  // refusal.
  m.files[1].sha256 = std::string(64, '0');
  const fs::path archive = put(kId, archive_of(m_files, m));
  const fs::path parent = m_dir / "restore";
  fs::create_directories(parent);
  auto opened = read(archive, parent);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().text(), "Integrity failure: dir/b.bin");
  EXPECT_TRUE(names_in(parent).empty());
}

TEST_F(ReaderTest, AFileThatIsAlsoAFolderIsRefusedBeforeAnythingIsRestored) {
  // The digests and the list are consistent; the only conflict is that "docs" would have to be a
  // file and the parent folder of readme.txt at once.
  const Files clashing = {{"docs", "a file"}, {"docs/readme.txt", "inside it"}};
  const fs::path archive = put(kId, archive_of(clashing, manifest_of(clashing)));
  // Without a restore nothing is written, so the file system cannot be what objects: the paths
  // themselves have to be compared.
  auto checked = check_snapshot_archive(archive, nullptr, std::nullopt, source::archive_check_table());
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().text(), "Archive path is both a file and a folder: docs");
  const fs::path parent = m_dir / "restore";
  fs::create_directories(parent);
  auto restored = read(archive, parent);
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().text(), "Archive path is both a file and a folder: docs");
  EXPECT_TRUE(names_in(parent).empty());
}

TEST_F(ReaderTest, ALargeArchiveIsHashedInParallelAndEveryFileStillChecked) {
  // Past its first MiB an archive is hashed on several threads: a changed
  // byte in any file, early or late, small or large, is still found.
  Files files;
  // Sizes grow from 20000 to 27363 bytes, about 4.7 MB in all, so these files alone run well past
  // the first MiB. The step of 37 keeps the sizes from lining up with the 512-byte blocks.
  for (int i = 0; i < 200; ++i)
    files.emplace_back("many/" + std::to_string(i), std::string(20000 + i * 37, char('a' + i % 26)));
  files.emplace_back("big", std::string(3 << 20, 'z'));
  files.emplace_back("last", "tail");
  const Manifest manifest = manifest_of(files);
  const std::string good = archive_of(files, manifest);
  auto read_back = read(put(kId, good));
  ASSERT_TRUE(read_back) << read_back.error().report();
  ASSERT_EQ(read_back->files.size(), files.size());
  for (const FileRecord& record : manifest.files) EXPECT_EQ(read_back->files.at(record.path).sha256, record.sha256);

  // many/3 lies within the first MiB and many/150 far behind it; big is a single 3 MiB file and
  // last holds four bytes.
  for (const std::string victim : {"many/3", "many/150", "big", "last"}) {
    SCOPED_TRACE(victim);
    std::string bad = good;
    const std::string& data =
        std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == victim; })->second;
    // A tar header begins with the entry's name, so the match is also the header's offset. The
    // closing NUL makes the match exact: without it "many/3" would also fit "many/30".
    const std::size_t header_at = good.find("files/" + victim + std::string(1, '\0'));
    ASSERT_NE(header_at, std::string::npos);
    // Data starts 512 bytes after its header, so this is the file's last byte. For "last", holding
    // "tail", it is header_at + 515, and the flip turns "l" into "m" while the header stays valid.
    bad[header_at + 512 + data.size() - 1] ^= 1;
    auto refused = read(put(kId, bad));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "Integrity failure: " + victim);
  }
}

TEST_F(ReaderTest, ManifestLevelRefusals) {
  struct Case {
    const char* name;
    // Runs before the archive is built and may edit the manifest, the stored files or both, so a
    // case can keep the two consistent except for the one rule it breaks.
    std::function<void(Manifest&, Files&)> change;
    std::string error;
  };
  // Each error is compared in full, so a case also fixes which check speaks first. The size case,
  // for instance, claims 4 bytes for the 5 of "alpha" and is reported as an integrity failure of
  // that file.
  const std::vector<Case> cases = {
      {"format 1 in a plain archive", [](Manifest& m, Files&) { m.format = 1; },
       "Unsupported or incomplete snapshot"},
      {"no file",
       [](Manifest& m, Files& f) {
         // Both sides are emptied so that they still agree; what is refused is a snapshot without
         // files, not a mismatch.
         m.files.clear();
         f.clear();
       },
       "Unsupported or incomplete snapshot"},
      {"entry missing from the manifest", [](Manifest& m, Files&) { m.files.pop_back(); },
       "Unsupported or incomplete snapshot"},
      {"file listed twice",
       [](Manifest& m, Files& f) {
         // Manifest and archive still hold three items each, unlike the case above with two
         // records for three entries. The fault left is that a.txt is listed twice while the entry
         // "other" is not listed.
         m.files[2] = m.files[0];
         f[2] = f[0];
         f[2].first = "other";
       },
       "Missing or duplicate file"},
      {"listed file without entry", [](Manifest& m, Files&) { m.files[0].path = "ghost"; },
       "Missing or duplicate file"},
      {"another digest", [](Manifest& m, Files&) { m.files[0].sha256[3] = 'f'; }, "Integrity failure: a.txt"},
      {"another size", [](Manifest& m, Files&) { m.files[0].size = 4; }, "Integrity failure: a.txt"},
      {"another modification time", [](Manifest& m, Files&) { m.files[0].modified += 1; },
       "Integrity failure: a.txt"},
      {"unsafe path", [](Manifest& m, Files&) { m.files[0].path = "../a.txt"; }, "Unsafe archive path: ../a.txt"},
      {"control characters in a path", [](Manifest& m, Files&) { m.files[0].path = "a\nb\x1b[31m"; },
       R"(Filename is not portable: a\nb\x1b[31m)"},
      {"inherited without base",
       [](Manifest& m, Files&) {
         // An inherited path has to be in the file list as well, so a record is added for it. Four
         // records then match three entries plus one inherited file, and only the base id is
         // lacking.
         m.files.push_back(m.files[0]);
         m.files.back().path = "i";
         m.inherited = {"i"};
       },
       "Missing archive dependency"},
      {"base without inherited", [](Manifest& m, Files&) { m.base_id = std::string(kBaseId); },
       "Invalid incremental archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh copies for each case, so one case's damage does not carry over into the next.
    Manifest m = manifest_of(m_files);
    Files files = m_files;
    c.change(m, files);
    auto result = read(put(kId, archive_of(files, m)));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), c.error);
  }
}

class ChainTest : public ReaderTest {
 public:
  // A base holding a.txt and b.txt, and an incremental archive that stores
  // only the changed b.txt and inherits a.txt.
  void SetUp() override {
    Manifest base = manifest_of(m_base_files, kBaseId);
    put(kBaseId, archive_of(m_base_files, base));
    // The manifest lists both files although the archive will store only b.txt: the list describes
    // the whole snapshot, and the inherited paths say which part of it comes from the base.
    m_incremental = manifest_of(m_new_files);
    m_incremental.base_id = std::string(kBaseId);
    m_incremental.inherited = {"a.txt"};
  }
  // Encodes m_incremental as it is at the time of the call, so a test has to make its changes
  // first. Index 1 is b.txt, the only file stored.
  fs::path put_incremental() { return put(kId, archive_of({m_new_files[1]}, m_incremental)); }

  // a.txt has the same content in both sets, so the record in the new manifest matches what the
  // base holds. b.txt differs, which shows whose copy was restored.
  Files m_base_files = {{"a.txt", "same"}, {"b.txt", "old"}};
  Files m_new_files = {{"a.txt", "same"}, {"b.txt", "new content"}};
  Manifest m_incremental;
};

TEST_F(ChainTest, InheritedFilesAreCheckedAndRestoredFromTheBase) {
  const fs::path parent = m_dir / "out";
  fs::create_directories(parent);
  auto read_back = read(put_incremental(), parent);
  ASSERT_TRUE(read_back) << read_back.error().report();
  // One base below the archive gives depth 1, although the read itself was started at 0.
  EXPECT_EQ(read_back->depth, 1U);
  // The inherited file points into the base's archive, so that file has to stay in place for as
  // long as the member is used.
  EXPECT_EQ(*read_back->files.at("a.txt").archive, m_dir / (std::string(kBaseId) + ".tar"));
  EXPECT_EQ(read_file(*read_back->restored / "a.txt"), "same");
  EXPECT_EQ(read_file(*read_back->restored / "b.txt"), "new content");
}

TEST_F(ChainTest, AnInheritedFileThatIsAFolderOfAnOwnFileIsRefused) {
  // The base holds the file "a.txt"; the new archive stores "a.txt/inner"
  // and inherits "a.txt". Each archive alone is sound.
  const Files own = {{"a.txt/inner", "x"}};
  // The list is the base's two files plus the new one, so counts and digests agree and the clash
  // shows only when own and inherited paths are looked at together.
  Files all = m_base_files;
  all.push_back(own[0]);
  Manifest incremental = manifest_of(all);
  incremental.base_id = std::string(kBaseId);
  incremental.inherited = {"a.txt", "b.txt"};
  const fs::path parent = m_dir / "out";
  fs::create_directories(parent);
  auto result = read(put(kId, archive_of(own, incremental)), parent);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "Archive path is both a file and a folder: a.txt");
  EXPECT_TRUE(names_in(parent).empty());
}

TEST_F(ChainTest, BrokenChainsAreRefused) {
  struct Case {
    const char* name;
    std::function<void(ChainTest&)> change;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"base of another project",
       [](ChainTest& t) {
         // The id stays kBaseId, so the base is found and is sound by itself; only its project
         // differs from the incremental archive's.
         Manifest other = manifest_of(t.m_base_files, kBaseId);
         other.profile_id = "someone else";
         t.put(kBaseId, archive_of(t.m_base_files, other));
       },
       "Incremental archive dependency does not match"},
      {"inherited file changed in the base",
       [](ChainTest& t) {
         // "SAME" is as long as "same" and the base's manifest is built from the changed content.
         // The base therefore passes its own checks, and the digest recorded in the incremental
         // manifest is what catches the change.
         Files changed = {{"a.txt", "SAME"}, {"b.txt", "old"}};
         t.put(kBaseId, archive_of(changed, manifest_of(changed, kBaseId)));
       },
       "Integrity failure: a.txt"},
      {"upper-case base id", [](ChainTest& t) { t.m_incremental.base_id = "11111111-2222-4333-8444-55555555555A"; },
       "Invalid archive dependency"},
      {"base deleted", [](ChainTest& t) { fs::remove(t.m_dir / (std::string(kBaseId) + ".tar")); },
       "Missing incremental archive dependency: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has run SetUp once already, but each case damages the base file or
    // m_incremental, so both are rebuilt before the next change.
    SetUp();
    c.change(*this);
    auto result = read(put_incremental());
    ASSERT_FALSE(result);
    // Only the beginning is compared, because the missing-dependency text ends with a path inside
    // the temporary folder.
    EXPECT_THAT(result.error().text(), StartsWith(c.error));
  }
  // The last case deleted the base; with it back in place, the depth is the only thing left to
  // refuse.
  SetUp();
  // Depths 0 to 7 are allowed, so 8 is the first one past kMaxChainDepth.
  auto too_deep =
      read_snapshot_archive(put_incremental(), nullptr, std::nullopt, kId, 8, source::archive_check_table());
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().text(), "Archive dependency chain is too long or contains a cycle");
}

// Every bit flip either fails the verification or leaves every file as it
// was: only a header number's padding turning into a space (the same number)
// and the manifest's descriptive texts can change unnoticed.
TEST_F(ReaderTest, EveryBitFlipOfASmallArchiveIsNoticed) {
  // A name of 120 characters does not fit the 100-byte name field of a tar header, so the flips
  // also reach the bytes that carry the longer name.
  const Files files = {{"a", "hello"}, {std::string(120, 'n'), "long name"}};
  const Manifest manifest = manifest_of(files);
  const std::string original = archive_of(files, manifest);
  const std::string manifest_json = MUST(encode_manifest(manifest));
  // Marks where the manifest's text lies in the archive, the one region where a changed character
  // may be accepted.
  const std::size_t manifest_at = original.find(manifest_json);
  ASSERT_NE(manifest_at, std::string::npos);
  const fs::path path = m_dir / "flip.tar";
  write_file(path, original);
  // The file stays open and one byte is overwritten in place, which spares writing the whole
  // archive again for each of its bits.
  auto file = MUST(platform::open_file(path, platform::OpenMode::CreateOrKeep));
  // A failed ASSERT leaves only this lambda, not the test; that is also why the lambda returns
  // nothing.
  auto put_byte = [&](std::size_t at, char value) {
    ASSERT_EQ(::pwrite(file.fd(), &value, 1, static_cast<off_t>(at)), 1);
  };
  std::size_t accepted = 0;
  for (std::size_t byte = 0; byte < original.size(); ++byte) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string flipped = original;
      // The padding changes allowed below are single bits: "0" (0x30) becomes a space (0x20)
      // through bit 4, and NUL becomes one through bit 5.
      flipped[byte] = static_cast<char>(flipped[byte] ^ (1 << bit));
      put_byte(byte, flipped[byte]);
      auto result = read(path);
      // Put back before the result is looked at, since the loop may continue early. Otherwise
      // flips would pile up and later reads would see several at once.
      put_byte(byte, original[byte]);
      if (!result) continue;
      ++accepted;
      EXPECT_EQ(result->manifest.files, manifest.files);
      // A header number may be padded with spaces instead of leading zeros or
      // its closing NUL (other writers do so): the same number, the same archive.
      if ((original[byte] == '0' || original[byte] == '\0') && flipped[byte] == ' ') continue;
      // The manifest has no digest of its own: a flip inside a descriptive text
      // (id, project, time, kind, note) can only change that text. Nothing
      // about the files may change unnoticed.
      const bool in_manifest = byte >= manifest_at && byte < manifest_at + manifest_json.size();
      ASSERT_TRUE(in_manifest) << "accepted a flip at byte " << byte << " bit " << bit;
      // An accepted flip in the manifest has to show in the decoded value; equality would mean
      // that a changed byte went unnoticed altogether.
      EXPECT_NE(result->manifest, manifest);
    }
  }
  // Keeps the exceptions from swallowing the test: fewer flips may be accepted than half the
  // number of bits in the manifest.
  EXPECT_LT(accepted, manifest_json.size() * 8 / 2);
}

TEST_F(ReaderTest, RegularFilesOnly) {
  const fs::path archive = put(kId, archive_of(m_files, manifest_of(m_files)));
  // The link leads to a sound archive, so the refusal is about the link and not about what it
  // points to.
  fs::create_symlink(archive, m_dir / "link.tar");
  fs::create_directories(m_dir / "folder.tar");
  for (const fs::path& path : {m_dir / "link.tar", m_dir / "folder.tar"}) {
    auto result = read(path);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "Choose a regular archive file");
  }
  EXPECT_FALSE(*archive_is_encrypted(archive));
  EXPECT_FALSE(*archive_needs_password(archive));
  // The content is a mere "x" and the TAR itself is plain, so the entry's name is enough for the
  // answer that a password is needed.
  const Files kube = {{"00-kubernetes-config.age", "x"}};
  EXPECT_TRUE(*archive_needs_password(put("kube", archive_of(kube, manifest_of(kube)))));
}

TEST_F(ReaderTest, RestoreFilesAreNeverCreatedThroughALink) {
  auto staging = RestoreStaging::create(m_dir.path(), kId);
  ASSERT_TRUE(staging);
  const fs::path outside = m_dir / "outside";
  fs::create_directories(outside);
  // Here the link is a parent folder of the file to be created; further down it is the file's own
  // name. Both positions have to be refused.
  fs::create_directory_symlink(outside, staging->path() / "link");
  auto through_link = create_restore_file(*staging, "link/x");
  ASSERT_FALSE(through_link);
  EXPECT_THAT(through_link.error().text(), StartsWith("Could not extract link/x."));
  // The target does not exist yet, so an open that followed the link would create it. The empty
  // listing at the end would then fail.
  fs::create_symlink(outside / "target", staging->path() / "file");
  EXPECT_FALSE(create_restore_file(*staging, "file"));
  EXPECT_TRUE(names_in(outside).empty());
}

TEST_F(ReaderTest, MembersAreCopiedOnlyWhenTheirDigestHolds) {
  const fs::path archive = put(kId, archive_of(m_files, manifest_of(m_files)));
  auto contents = read(archive);
  ASSERT_TRUE(contents);
  auto staging = MUST(RestoreStaging::create(m_dir.path(), kId));
  // A copy, so that its digest can be altered while the archive on disk stays as it is.
  ArchiveMember member = contents->files.at("dir/b.bin");
  auto good = MUST(create_restore_file(staging, "good"));
  ASSERT_TRUE(copy_verified_archive_file(member, *good));
  EXPECT_EQ(read_file(staging.path() / "good"), m_files[1].second);
  // Picks a digit that surely differs and is still valid hexadecimal, so the failure comes from
  // the comparison and not from a malformed digest.
  member.sha256[0] = member.sha256[0] == '0' ? '1' : '0';
  auto bad = MUST(create_restore_file(staging, "bad"));
  auto copied = copy_verified_archive_file(member, *bad);
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error().text(), "Referenced archive file failed integrity verification");
}

class LegacyArchiveTest : public ReaderTest {
 public:
  // A format-1 archive encrypted by the age tool with a passphrase.
  fs::path encrypt_with_tool(const std::string& plain_tar, std::string_view passphrase) {
    write_file(m_dir / "legacy.tar", plain_tar);
    const fs::path out = m_dir / "legacy.dorbi";
    // With -p the tool asks for the passphrase on a terminal and not on standard input, hence the
    // terminal run. It asks twice, and both answers have to match.
    auto run = moor::testing::run_in_terminal({kAge, "-p", "-o", out.string(), (m_dir / "legacy.tar").string()},
                                              {{"Enter passphrase", std::string(passphrase)},
                                               {"Confirm passphrase", std::string(passphrase)}});
    // EXPECT and not ASSERT, because ASSERT can only be used in functions that return nothing. The
    // screen text tells why the tool failed.
    EXPECT_EQ(run.exit_status, 0) << run.screen;
    return out;
  }
  // An empty function means no change and has to be tested before the call, since calling it would
  // throw. The format is set first, so a change may still override it.
  std::string legacy_tar(std::function<void(Manifest&)> change = {}) {
    Manifest m = manifest_of(m_files);
    m.format = 1;
    if (change) change(m);
    return archive_of(m_files, m);
  }
};

TEST_F(LegacyArchiveTest, AgeToolArchiveIsVerifiedAndRestoredWithItsPassword) {
  MOOR_REQUIRE(std::filesystem::exists(kAge), "missing test peer " << kAge);
  const std::string passphrase = "correct horse battery";
  const fs::path archive = encrypt_with_tool(legacy_tar(), passphrase);
  EXPECT_TRUE(*archive_is_encrypted(archive));
  EXPECT_TRUE(*archive_needs_password(archive));

  const SecretBuffer password(passphrase);
  const fs::path parent = m_dir / "out";
  fs::create_directories(parent);
  auto restored = read(archive, parent, &password);
  ASSERT_TRUE(restored) << restored.error().report();
  EXPECT_EQ(restored->manifest.format, 1U);
  for (const auto& [path, data] : m_files) EXPECT_EQ(read_file(*restored->restored / path), data);

  struct Case {
    const char* name;
    // No value becomes a null pointer, which is "no password given" and has an error of its own,
    // apart from a password that is too short.
    std::optional<std::string> password;
    std::string error;
  };
  // The third password has 11 characters but 21 bytes, ten Cyrillic letters of two bytes and a
  // hyphen. Counting bytes would let it pass the limit of 12.
  const std::vector<Case> cases = {
      {"no password", std::nullopt, "This legacy encrypted archive requires a password"},
      {"eleven characters", "elevenchars", "The archive password must contain at least 12 characters"},
      {"eleven characters of two bytes", "пароль-пять", "The archive password must contain at least 12 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SecretBuffer given(c.password.value_or(""));
    auto result = read(archive, std::nullopt, c.password ? &given : nullptr);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), c.error);
  }
  // At 21 characters it passes the length check, so the failure has to come from the decryption,
  // and the test asks for that kind of error instead of a text.
  const SecretBuffer wrong("wrong but long enough");
  auto result = read(archive, std::nullopt, &wrong);
  ASSERT_FALSE(result);
  EXPECT_TRUE(crypto::age_failure(result.error()).has_value()) << result.error().report();
}

TEST_F(LegacyArchiveTest, EncryptedArchivesHaveNoBaseAndNoS3Index) {
  MOOR_REQUIRE(std::filesystem::exists(kAge), "missing test peer " << kAge);
  const std::string passphrase = "correct horse battery";
  const SecretBuffer password(passphrase);
  // Apart from being encrypted this is a well-formed incremental manifest. The base does not exist
  // here, yet the error is not the one for a missing base, so the refusal comes before the base is
  // looked for.
  auto with_base = read(encrypt_with_tool(legacy_tar([](Manifest& m) {
                                            m.base_id = std::string(kBaseId);
                                            m.files.push_back(m.files[0]);
                                            m.files.back().path = "inherited";
                                            m.inherited = {"inherited"};
                                          }),
                                          passphrase),
                        std::nullopt, &password);
  ASSERT_FALSE(with_base);
  EXPECT_EQ(with_base.error().text(), "Invalid incremental archive");
  // Only the source kind changes; files and digests still match. The refusal comes from the checks
  // that the table gives this kind of source.
  auto s3 = read(encrypt_with_tool(legacy_tar([](Manifest& m) { m.source_kind = SourceKind::S3; }), passphrase),
                 std::nullopt, &password);
  ASSERT_FALSE(s3);
  EXPECT_EQ(s3.error().text(), "The S3 index is invalid or does not match the archive contents");
}

class IdentityTest : public ReaderTest {
 public:
  // Id and project are what the caller expects, as a catalog would state them; the file's own name
  // is "scan.tar" and plays no part. The defaults match the manifests built here.
  Result<void> scan(const std::string& bytes, std::string_view id = kId, std::string_view profile = "profile") {
    const fs::path path = put("scan", bytes);
    auto file = MUST(platform::open_file(path, platform::OpenMode::Read));
    return read_archive_identity(file, id, profile);
  }
};

TEST_F(IdentityTest, LightScanReadsOnlyTheManifest) {
  const std::string good = archive_of(m_files, manifest_of(m_files));
  EXPECT_TRUE(scan(good));
  auto other = scan(good, kId, "another project");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().text(), "Archive identity does not match the catalog");

  // Data is not verified by the light scan, but the manifest must come last.
  Manifest m = manifest_of(m_files);
  // The same change makes a full read fail with an integrity error; the light scan accepts it
  // because it does not compare file data with the manifest.
  m.files[0].sha256 = std::string(64, '0');
  EXPECT_TRUE(scan(archive_of(m_files, m)));
  StringSink sink;
  TarWriter writer(sink);
  // Written entry by entry, because the manifest has to come before a file here.
  MUST(writer.append_bytes("manifest.json", 0, MUST(encode_manifest(manifest_of(m_files)))));
  MUST(writer.append_bytes("files/late", 0, "x"));
  MUST(writer.finish());
  auto late = scan(sink.data());
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().text(), "Manifest must be the final archive entry");
  // Id and project are right, so the older format alone makes the light scan refuse.
  auto legacy = scan(archive_of(m_files, [&] {
    Manifest l = manifest_of(m_files);
    l.format = 1;
    return l;
  }()));
  ASSERT_FALSE(legacy);
  EXPECT_EQ(legacy.error().text(), "Archive identity does not match the catalog");
}

// The archive's own words come first, the JSON reader's say where it broke;
// the light scan, which reads only the identity, says the same when that
// part is damaged.
TEST_F(IdentityTest, ADamagedManifestIsAnInvalidManifestWithTheReadersTextAsCause) {
  const std::string good = MUST(encode_manifest(manifest_of(m_files)));
  // Replaces the first occurrence only. A text that is not found is reported by EXPECT, as ASSERT
  // cannot be used in a lambda that returns a value.
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string text = good;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  struct Case {
    const char* name;
    std::string manifest;
    std::string_view reader_words;  // how the JSON reader's text begins
  };
  // The first case cuts off the closing brace to append a second "files" field. The fractional one
  // relies on a.txt being 5 bytes long and includes the comma, so that a size such as 50 would not
  // match.
  const Case cases[] = {
      {"files twice", good.substr(0, good.size() - 1) + R"(,"files":[]})", "duplicate field `files` at line 1"},
      {"fractional size", replaced(R"("size":5,)", R"("size":5.0,)"),
       "invalid type: floating point `5.0`, expected u64 at line 1"},
      {"cut short", good.substr(0, good.size() / 2), "EOF while parsing"},
      {"text after it", good + "x", "trailing characters at line 1"},
      {"identity only", R"({"format":2})", "missing field `id` at line 1"},
      {"not JSON", "manifest", "expected value at line 1 column 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string archive = test::build_archive(m_files, c.manifest, kMtime);
    // Decoding the same text directly gives the exact words the archive error has to carry as its
    // cause, so the position inside the text need not be written out here.
    const Result<Manifest> decoded = decode_manifest(c.manifest);
    ASSERT_FALSE(decoded);
    EXPECT_THAT(decoded.error().text(), StartsWith(std::string(c.reader_words)));
    auto refused = read(put(kId, archive));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidData);
    EXPECT_EQ(refused.error().chain_text(), "Invalid or oversized manifest: " + decoded.error().text());

    // The identity decoder may accept what the full decoder refuses. Its own answer therefore
    // decides what the scan has to do, and the two have to agree in each case.
    const Result<Identity> identity = decode_archive_identity(c.manifest);
    auto scanned = scan(archive);
    if (identity) {
      EXPECT_TRUE(scanned);  // the damage lies outside the identity
    } else {
      ASSERT_FALSE(scanned);
      EXPECT_EQ(scanned.error().chain_text(), "Invalid or oversized manifest: " + identity.error().text());
    }
  }
}

TEST_F(IdentityTest, GivesUpAfter200000EntriesWithoutTheManifest) {
  // A size of 0 means no data blocks, so one entry is exactly one header of 512 bytes and can be
  // repeated as it is.
  const TarBlock empty_entry = make_file_header("files/x", 0, 0);
  const std::string manifest = MUST(encode_manifest(manifest_of(m_files)));
  auto archive_with = [&](std::size_t entries) {
    std::string bytes;
    bytes.reserve((entries + 4) * kTarBlockSize + manifest.size());
    for (std::size_t i = 0; i < entries; ++i) bytes.append(reinterpret_cast<const char*>(empty_entry.data()), 512);
    StringSink sink;
    TarWriter writer(sink);
    MUST(writer.append_bytes("manifest.json", 0, manifest));
    MUST(writer.finish());
    // The leading headers have no end marker of their own, so joined to the finished archive they
    // read as one TAR with the manifest last.
    return bytes + sink.data();
  };
  // The limit counts the entries ahead of the manifest: after 200000 it is still found, after
  // 200001 it is reported missing although it is there. Each archive is a little over 100 MB.
  EXPECT_TRUE(scan(archive_with(200000)));
  auto too_many = scan(archive_with(200001));
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().text(), "Missing manifest");
}

}  // namespace
}  // namespace moor::snapshot

/*
 * Checks the TAR writer byte for byte: archives go into a string or file sink and are compared
 * with headers spelled out by hand, with the same entries written another way, or with digests
 * computed directly from the data. The first tests settle header layout, long names and refusals,
 * the next ones what ends an append and breaks the writer. Later ones run the digest threads and
 * check that block reuse, rollback and lending the spare room change neither bytes nor digest
 * order. Digests come from append when hashing is inline and from take_digests() when it is in the
 * background.
 */
#include "moor-core/snapshot/tar_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "moor-core/base/ui_language.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/crypto/encoding.h"
#include "moor-core/crypto/sha256.h"
#include "moor-core/snapshot/checked_file_sink.h"
#include "moor-core/snapshot/tar_header.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::snapshot {
namespace {

using namespace std::string_literals;

// A header laid out field by field from literal texts, so the expected bytes
// do not come from the code under test. Checksums were computed apart.
std::string golden_header(std::string_view name_field, std::string_view mode, std::string_view ids,
                          std::string_view size, std::string_view mtime, std::string_view checksum, char type) {
  // Starts as 512 NUL bytes, so a field not put below stays NUL. put() replaces as many bytes as
  // it inserts, which keeps the length at 512 and the later offsets right.
  std::string block(512, '\0');
  auto put = [&](std::size_t at, std::string_view bytes) { block.replace(at, bytes.size(), bytes); };
  put(0, name_field);
  put(100, mode);
  put(108, ids);
  put(116, ids);
  put(124, size);
  put(136, mtime);
  put(148, checksum);
  block[156] = type;
  // The s suffix keeps NUL bytes inside a literal: the version field is a blank and a NUL, two
  // bytes, where a plain literal would end before the NUL.
  put(257, "ustar "s);
  put(263, " \0"s);
  return block;
}

// File entries leave the user and group id fields as NUL bytes, while the long-name entry spells
// them as octal zeros, so the two kinds of header need different constants.
const std::string kNoIds(8, '\0');
const std::string kFileMode = "0000600\0"s;
const std::string kLongMode = "0000644\0"s;
const std::string kLongIds = "0000000\0"s;

std::string to_string(const TarBlock& block) {
  // The length is given because a header is full of NUL bytes, at the first of which a plain C
  // string would end.
  return std::string(reinterpret_cast<const char*>(block.data()), block.size());
}

// Writes a single entry and flushes instead of finishing, so the returned stream ends with that
// entry's padding and has no end marker. The sizes expected by the callers rely on this.
std::string write_one(std::string_view archive_path, std::string_view data, std::uint64_t mtime) {
  StringSink sink;
  TarWriter writer(sink);
  WrittenPaths written;
  const TarBlock header = MUST(make_tar_file_header(data.size(), mtime, archive_path, written));
  MemorySource source(data);
  const AppendedEntry entry =
      MUST(writer.append(file_entry_name(archive_path), header, data.size(), source, Error("short")));
  EXPECT_EQ(entry.data_offset % 512, 0u);
  MUST(writer.flush());
  return sink.take();
}

TEST(TarWriterTest, HundredByteNameFitsTheHeader) {
  const std::string path(94, 'a');  // "files/" + 94 = 100 bytes
  const std::string stream = write_one(path, "hello", 1700000000);
  // One header block, then five data bytes with 507 bytes of padding; a long-name entry would have
  // added 1024 bytes more.
  ASSERT_EQ(stream.size(), 1024u);
  EXPECT_EQ(stream.substr(0, 512), golden_header("files/" + path, kFileMode, kNoIds, "00000000005\0"s,
                                                 "14524770400\0"s, "0027354\0"s, '\0'));
  EXPECT_EQ(stream.substr(512), "hello" + std::string(507, '\0'));
}

TEST(TarWriterTest, HundredAndOneByteNameGetsLongNameEntryAndEmptyFileHasNoData) {
  const std::string name = "files/" + std::string(95, 'b');
  const std::string stream = write_one(name.substr(6), "", 1234567890);
  ASSERT_EQ(stream.size(), 3 * 512u);
  // The size of the long-name entry counts the NUL that ends the name: 101 + 1 = 102, which is 146
  // in octal.
  EXPECT_EQ(stream.substr(0, 512), golden_header("././@LongLink", kLongMode, kLongIds, "00000000146\0"s,
                                                 "00000000000\0"s, "0007774\0"s, 'L'));
  // Of the 411 zero bytes after the name, one is its terminator and 410 are padding.
  EXPECT_EQ(stream.substr(512, 512), name + std::string(512 - 101, '\0'));
  EXPECT_EQ(stream.substr(1024), golden_header(name.substr(0, 100), kFileMode, kNoIds, "00000000000\0"s,
                                               "11145401322\0"s, "0027473\0"s, '\0'));
}

TEST(TarWriterTest, CutNameEndsOnAWholeUtf8Character) {
  const std::string name = "files/" + std::string(93, 'c') + "ж";  // 101 bytes, "ж" at 99..100
  ASSERT_EQ(name.size(), 101u);
  // A cut at 100 bytes would keep only the first half of the two-byte letter, so the field stops
  // at 99 bytes. The whole name is still in the long-name entry before this header.
  EXPECT_EQ(tar_name_field(name), name.substr(0, 99));
  const std::string stream = write_one(name.substr(6), "1234567", 1);
  EXPECT_EQ(stream.substr(1024, 512), golden_header(name.substr(0, 99), kFileMode, kNoIds, "00000000007\0"s,
                                                    "00000000001\0"s, "0027446\0"s, '\0'));
}

TEST(TarWriterTest, SizeFieldTurnsBase256At8GiB) {
  auto size_field = [](std::uint64_t size) {
    return to_string(make_file_header("files/x", size, 0)).substr(124, 12);
  };
  // Eleven octal digits hold at most 8^11 - 1 = 8589934591. One more byte and the field becomes
  // binary: the first byte is 0x80 and the number follows with its highest byte first.
  EXPECT_EQ(size_field(8589934591ULL), "77777777777\0"s);
  // 8589934592 is 2 * 2^32, so the 2 stands just before the last four bytes.
  EXPECT_EQ(size_field(8589934592ULL), "\x80\0\0\0\0\0\0\x02\0\0\0\0"s);
  EXPECT_EQ(size_field(8589934593ULL), "\x80\0\0\0\0\0\0\x02\0\0\0\x01"s);
  const TarBlock big = make_file_header("files/big.bin", 8589934593ULL, 1700000000);
  EXPECT_EQ(to_string(big), golden_header("files/big.bin", kFileMode, kNoIds, "\x80\0\0\0\0\0\0\x02\0\0\0\x01"s,
                                          "14524770400\0"s, "0006125\0"s, '\0'));
  // Reading the header back shows that the parser understands the binary form too and accepts the
  // checksum made over it.
  EXPECT_EQ(MUST(parse_tar_header(big)).size, 8589934593ULL);
}

TEST(TarWriterTest, ManifestEntryHasMtimeZeroAndEndMarkerCloses) {
  StringSink sink;
  TarWriter writer(sink);
  MUST(writer.append_bytes("manifest.json", 0, "{}"));
  MUST(writer.finish());
  const std::string& stream = sink.data();
  // A header, two data bytes padded to a full block, and the end marker of two zero blocks.
  ASSERT_EQ(stream.size(), 512u + 512u + 1024u);
  EXPECT_EQ(stream.substr(0, 512), golden_header("manifest.json", kFileMode, kNoIds, "00000000002\0"s,
                                                 "00000000000\0"s, "0007046\0"s, '\0'));
  EXPECT_EQ(stream.substr(1024), std::string(1024, '\0'));
  EXPECT_EQ(writer.position(), stream.size());
  // The first finish() succeeded and did not break the writer; the second is refused because the
  // archive is finished, so no second end marker can follow.
  EXPECT_FALSE(writer.finish().has_value());
}

TEST(TarWriterTest, ChangedMtimeGetsAFreshChecksum) {
  TarBlock header = make_file_header("files/a", 3, 10);
  // The checksum covers the mtime field, so changing the time alone would leave a header that no
  // longer parses. The result must equal a header made with the new time from the start.
  set_header_mtime(header, 1700000000);
  EXPECT_EQ(to_string(header), to_string(make_file_header("files/a", 3, 1700000000)));
  EXPECT_TRUE(parse_tar_header(header).has_value());
}

TEST(TarWriterTest, DuplicateArchivePathIsRefused) {
  WrittenPaths written;
  ASSERT_TRUE(make_tar_file_header(1, 0, "a/b", written).has_value());
  // The set shared by both calls is what remembers the path; with a set of its own the second
  // header would be made without complaint.
  EXPECT_EQ(make_tar_file_header(1, 0, "a/b", written).error().text(), "Duplicate filename: a/b");
}

// A name of one file or folder of up to 255 bytes is written; a longer one
// (150 Cyrillic letters are 300 bytes, which a server counting UTF-16 units
// holds) is refused with the file named, since no restore here could make it.
TEST(TarWriterTest, ANameLongerThanThisSystemHoldsIsRefused) {
  // Fixes the language of this thread's messages, since the refusal is compared word for word in
  // English below.
  UiLanguageScope english(kUiEnglish);
  std::string cyrillic_150;
  for (int i = 0; i < 150; ++i) cyrillic_150 += "Ж";
  const std::string bytes_255(255, 'n');
  const std::string bytes_256(256, 'n');
  const std::string component_200(200, 'p');
  // Five components of 200 bytes and four slashes make 1004 bytes: the limit is on each component,
  // not on the whole path.
  const std::string deep_1004 =
      component_200 + "/" + component_200 + "/" + component_200 + "/" + component_200 + "/" + component_200;
  for (const std::string& fits : {bytes_255, "docs/" + bytes_255 + "/a", deep_1004}) {
    WrittenPaths written;
    EXPECT_TRUE(make_tar_file_header(1, 0, fits, written)) << fits.size();
  }
  // The long component is in turn the whole path, the last part and the first part, so the scan
  // has to look at each piece between slashes.
  for (const std::string& too_long : {bytes_256, "docs/" + cyrillic_150 + ".txt", cyrillic_150 + "/a.txt"}) {
    WrittenPaths written;
    auto header = make_tar_file_header(1, 0, too_long, written);
    ASSERT_FALSE(header) << too_long;
    EXPECT_EQ(header.error().text(),
              "A file name is longer than 255 bytes and could not be restored on this system: " + too_long +
                  ". Rename the file at the source and run the backup again.");
    // The length check comes before the path is recorded, so add() still sees this path as new.
    EXPECT_TRUE(written.add(too_long)) << "a refused name is not counted as written";
  }
}

// Delivers `size` bytes of one value, then ends early after `stop_at` bytes.
class PatternSource final : public ByteSource {
 public:
  explicit PatternSource(std::uint64_t stop_at) : m_left(stop_at) {}
  Result<std::size_t> read(std::span<std::byte> buffer) override {
    // Once m_left is 0 this returns 0 without an error, which the writer takes as the end of the
    // source.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), m_left));
    std::memset(buffer.data(), 'p', n);
    m_left -= n;
    m_read += n;
    return n;
  }
  std::uint64_t m_left;
  // Counts what the writer really took, so a test can tell how far an append got before it
  // stopped.
  std::uint64_t m_read = 0;
};

TEST(TarWriterTest, ShortSourceBreaksTheArchive) {
  StringSink sink;
  TarWriter writer(sink);
  PatternSource source(100);
  const Error shrank("Source shrank while reading a.bin");
  // The first read gives 100 of the 1000 bytes and the second gives 0, so append returns the
  // caller's own error and keeps it as the answer to later calls.
  auto result = writer.append("files/a.bin", make_file_header("files/a.bin", 1000, 0), 1000, source, shrank);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(), "Source shrank while reading a.bin");
  // Nothing more can be added to a broken archive.
  EXPECT_EQ(writer.append_bytes("manifest.json", 0, "{}").error().text(), "Source shrank while reading a.bin");
  EXPECT_EQ(writer.finish().error().text(), "Source shrank while reading a.bin");
}

TEST(TarWriterTest, CheckpointStopsBetweenBlocksAndObserverSeesProgress) {
  StringSink sink;
  int checks = 0;
  TarWriter writer(sink, [&checks]() -> Result<void> {
    // The checkpoint runs before each 64 KiB piece, so stopping at the third call leaves exactly
    // two pieces read, 131072 bytes, and two calls of the observer.
    if (++checks == 3) return Error::cancelled();
    return ok();
  });
  PatternSource source(1 << 20);
  std::vector<std::uint64_t> seen;
  auto result = writer.append("files/a", make_file_header("files/a", 1 << 20, 0), 1 << 20, source, Error("short"),
                              [&seen](std::uint64_t done) { seen.push_back(done); });
  ASSERT_FALSE(result.has_value());
  // An error from a checkpoint given by the caller comes back unchanged. The writer's default
  // checkpoint reports a cancellation differently, as the next test shows.
  EXPECT_EQ(result.error().kind(), ErrorKind::Cancelled);
  EXPECT_EQ(source.m_read, 2u * 65536);
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{65536, 131072}));
}

TEST(TarWriterTest, CancelledJobTokenEndsTheAppendAsAnIoError) {
  StringSink sink;
  TarWriter writer(sink);
  PatternSource source(1000);
  auto token = new_child_token();
  // Makes the token current for this thread. The writer made earlier still notices it, because its
  // default checkpoint looks up the current token at each call.
  CancelScope scope(token);
  request_cancel(*token);
  auto result = writer.append("files/a", make_file_header("files/a", 1000, 0), 1000, source, Error("short"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), ErrorKind::Other);
  EXPECT_TRUE(result.error().chain_has(ErrorKind::Cancelled));
  // The checkpoint runs before the first read, so nothing is taken from the source.
  EXPECT_EQ(source.m_read, 0u);
}

TEST(TarWriterTest, FullVolumeStopsTheArchiveThroughTheCheckedWriter) {
  UiLanguageScope english(kUiEnglish);
  moor::testing::TempDir dir;
  const auto path = dir / "a.tar";
  auto file = MUST(platform::open_file(path, platform::OpenMode::CreateNew));
  // A volume with 40 MiB free before the archive: the 32 MiB reserve leaves
  // room for about 8 MiB of a 16 MiB entry.
  storage::CheckedFileWriter checked(std::move(file), dir.path(),
                                     [path](const std::filesystem::path&) -> Result<std::uint64_t> {
                                       // The pretended free space shrinks as the archive grows:
                                       // with 5 MiB in the file, 35 MiB are left. The sink gets
                                       // whole 1 MiB blocks, so the refusal comes at a block's
                                       // write, not in the middle of one.
                                       return (std::uint64_t{40} << 20) - std::filesystem::file_size(path);
                                     });
  CheckedFileSink sink(checked);
  TarWriter writer(sink);
  PatternSource source(16u << 20);
  auto result =
      writer.append("files/a", make_file_header("files/a", 16u << 20, 0), 16u << 20, source, Error("short"));
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().chain_text().find("Insufficient disk space"), std::string::npos)
      << result.error().chain_text();
  EXPECT_LE(std::filesystem::file_size(path), std::uint64_t{8} << 20);
}

TEST(TarWriterTest, DigestIsOfTheDataOnly) {
  StringSink sink;
  TarWriter writer(sink);
  const AppendedEntry entry = MUST(writer.append_bytes("files/abc", 0, "abc"));
  // The well-known SHA-256 test value of these three bytes. Hashing the header or the 509 bytes of
  // padding as well would give another digest.
  EXPECT_EQ(entry.sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(entry.data_offset, 512u);
}

// `count` files of up to `max_size` bytes, some empty, each with content of its own.
std::vector<std::pair<std::string, std::string>> background_files(std::size_t count, std::size_t max_size) {
  std::vector<std::pair<std::string, std::string>> files;
  for (std::size_t i = 0; i < count; ++i) {
    // Spreads the sizes over the range without a random source, so a failure repeats. For i = 1
    // and a limit of 716800 the product is 293003 and the size 293004; the largest possible size
    // is max_size itself.
    const std::size_t size = (i * 7919 * 37) % max_size + (i % 5 == 0 ? 0 : 1);
    std::string data(i % 7 == 0 ? 0 : size, '\0');
    // The index shifts the pattern, so digests given back in the wrong order show: byte 2 of file
    // 3 is 62 + 3 = 65.
    for (std::size_t b = 0; b < data.size(); ++b) data[b] = static_cast<char>((b * 31 + i) & 0xFF);
    files.emplace_back("f" + std::to_string(i), std::move(data));
  }
  return files;
}

TEST(TarWriterTest, BackgroundHashingWritesTheSameBytesAndDigests) {
  // Enough data that the writer's blocks go round several times while the
  // digest threads still hash the earlier ones: entries of every size, some
  // across block borders, some not hashed at all; then thousands of small
  // ones, which the threads take in runs and must still give back in order.
  for (const auto& files : {background_files(60, 700 * 1024), background_files(6000, 3000)}) {
    auto write_all = [&](DigestTiming timing, std::vector<std::string>& digests) {
      StringSink sink;
      TarWriter writer(sink, {}, timing);
      WrittenPaths written;
      for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& [path, data] = files[i];
        const TarBlock header = MUST(make_tar_file_header(data.size(), 1700000000, path, written));
        MemorySource source(data);
        // Files 1, 4, 7 and so on are not hashed, so their data lies in the blocks between hashed
        // runs and must not be joined to them.
        const DataDigest digest = i % 3 == 1 ? DataDigest::Skip : DataDigest::Compute;
        const AppendedEntry entry =
            MUST(writer.append(file_entry_name(path), header, data.size(), source, Error("short"), {}, digest));
        // Filled only with inline hashing; with digest threads it is empty here and take_digests()
        // below supplies the whole list. Either way the list is in append order.
        if (!entry.sha256.empty()) digests.push_back(entry.sha256);
      }
      // Called before the manifest is appended, so its digest is not in the list. In the
      // background case this also passes on a partly filled block, which changes the sizes of the
      // sink's writes but not the bytes.
      const std::vector<crypto::Sha256Digest> later = MUST(writer.take_digests());
      for (const crypto::Sha256Digest& digest : later) digests.push_back(crypto::hex_encode(digest));
      MUST(writer.append_bytes("manifest.json", 0, "{}"));
      MUST(writer.finish());
      return sink.take();
    };
    std::vector<std::string> inline_digests, background_digests;
    const std::string inline_bytes = write_all(DigestTiming::Inline, inline_digests);
    const std::string background_bytes = write_all(DigestTiming::Background, background_digests);
    // Compared as a plain truth value, so that a mismatch does not print megabytes of archive.
    EXPECT_TRUE(inline_bytes == background_bytes);
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (i % 3 != 1) expected.push_back(crypto::sha256_hex(files[i].second));
    }
    EXPECT_EQ(inline_digests, expected);
    EXPECT_EQ(background_digests, expected);
  }
}

// Entries taken back leave the stream as if they had never been appended,
// whether their bytes were still held or had reached the sink.
TEST(TarWriterTest, RollbackLeavesTheArchiveOfTheKeptEntries) {
  const std::string big(1536 * 1024 + 3, 'b');  // spans the writer's 1 MiB blocks
  auto append = [](TarWriter& writer, const std::string& name, const std::string& data, DataDigest digest) {
    MemorySource source(data);
    return writer.append(name, make_file_header(name, data.size(), 7), data.size(), source,
                         Error(ErrorKind::UnexpectedEof, "short"), {}, digest);
  };
  const std::string long_name = "files/" + std::string(120, 'n');
  for (const DigestTiming timing : {DigestTiming::Inline, DigestTiming::Background}) {
    StringSink kept_sink;
    {
      // The reference archive: only the entries that are kept, appended with no rollback.
      TarWriter writer(kept_sink, {}, timing);
      ASSERT_TRUE(append(writer, "files/first", "one", DataDigest::Compute));
      ASSERT_TRUE(append(writer, "files/last", "four", DataDigest::Compute));
      ASSERT_TRUE(writer.finish());
    }
    StringSink sink;
    TarWriter writer(sink, {}, timing);
    ASSERT_TRUE(append(writer, "files/first", "one", DataDigest::Compute));
    std::uint64_t start = writer.position();
    // ComputeNow returns the digest from append even beside digest threads and leaves no piece for
    // them, which rollback requires of an entry it takes back.
    auto taken = append(writer, "files/big", big, DataDigest::ComputeNow);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->sha256, crypto::sha256_hex(big));
    // The position is 1024, but the writer is already in its second block, which starts at
    // 1048576. The first block has reached the sink, so this goes through truncate().
    ASSERT_TRUE(writer.rollback(start));
    start = writer.position();
    ASSERT_TRUE(append(writer, long_name, "held", DataDigest::Skip));
    // The current block now starts at the cut, so the bytes are dropped in memory. The start was
    // noted before the append, so the long-name entry goes together with the entry it belongs to.
    ASSERT_TRUE(writer.rollback(start));
    ASSERT_TRUE(append(writer, "files/last", "four", DataDigest::Compute));
    ASSERT_TRUE(writer.finish());
    EXPECT_EQ(sink.data(), kept_sink.data());
  }
}

// A rollback takes back the entries it rolls back and nothing else: an
// empty entry just before the cut has its (empty) digest piece exactly at
// the cut, and its digest must still come back in its place.
TEST(TarWriterTest, RollbackAfterEmptyEntriesKeepsTheirDigests) {
  struct Case {
    const char* name;
    std::vector<std::string> kept_before;  // appended with Compute before the cut
    std::string taken;                     // appended with ComputeNow, then taken back
  };
  const std::string big(1536 * 1024 + 3, 'b');  // reaches the sink before the rollback
  const std::vector<Case> cases = {
      {"one empty, the taken entry still held", {"x", ""}, "held"},
      {"one empty, the taken entry reached the sink", {"x", ""}, big},
      {"several empties in a row", {"", "", ""}, "held"},
      {"empties on both sides of data", {"", "data", ""}, big},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringSink sink;
    // Pieces are recorded only when there are digest threads, so inline hashing would not reach
    // the case tested here.
    TarWriter writer(sink, {}, DigestTiming::Background);
    std::vector<std::string> expected;
    auto append = [&](const std::string& name, const std::string& data, DataDigest digest) {
      MemorySource source(data);
      return writer.append(name, make_file_header(name, data.size(), 7), data.size(), source,
                           Error(ErrorKind::UnexpectedEof, "short"), {}, digest);
    };
    for (std::size_t i = 0; i < c.kept_before.size(); ++i) {
      ASSERT_TRUE(append("files/kept-" + std::to_string(i), c.kept_before[i], DataDigest::Compute));
      expected.push_back(crypto::sha256_hex(c.kept_before[i]));
    }
    // For "x" and an empty file this is 1024 + 512 = 1536, exactly the offset of the empty file's
    // piece. Rollback therefore erases only pieces that lie beyond the cut.
    const std::uint64_t start = writer.position();
    ASSERT_TRUE(append("files/taken", c.taken, DataDigest::ComputeNow));
    ASSERT_TRUE(writer.rollback(start));
    ASSERT_TRUE(append("files/after", "after", DataDigest::Compute));
    expected.push_back(crypto::sha256_hex("after"));
    const std::vector<crypto::Sha256Digest> taken = MUST(writer.take_digests());
    std::vector<std::string> digests;
    for (const crypto::Sha256Digest& digest : taken) digests.push_back(crypto::hex_encode(digest));
    // Digests carry no names, so their place is all that links them to an entry: were the empty
    // file's piece lost, the digest of "after" would stand in its place.
    EXPECT_EQ(digests, expected);
  }
}

// The spare room serves as more blocks while the writer has it. Lent out,
// it is the borrower's: whatever the borrower writes there changes no byte
// and no digest of the archive, wherever the writer was in its blocks when
// it lent the room (in its own blocks, or in the room itself with bytes
// not yet passed on).
TEST(TarWriterTest, SpareRoomLentOutChangesNothingTheWriterWrote) {
  constexpr std::size_t kMiB = 1024 * 1024;
  // Three whole MiB add three blocks to the writer's own four, so blocks 0 to 3 are its own and 4
  // to 6 lie in the spare room.
  constexpr std::size_t kSpare = 3 * kMiB;
  auto data_of = [](std::size_t size, int salt) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
      data[i] = static_cast<char>((i * 13 + static_cast<std::size_t>(salt)) % 251);
    return data;
  };
  // Where the writer stands when it lends the room: in own block 0; half way through room block 4;
  // back at block 0 after exactly 7 MiB, since header and padding fill up the missing 1000 bytes;
  // and in own block 2 on the second round. In the second case the held bytes must be passed on
  // first, in the third the room's blocks may still be being hashed.
  for (const std::size_t before : {kMiB / 2, 4 * kMiB + kMiB / 2, 7 * kMiB - 1000, 9 * kMiB}) {
    SCOPED_TRACE(before);
    // The second file is written while the room is lent and crosses a block border; the empty one
    // and the last follow once the room is back.
    const std::vector<std::string> files = {data_of(before, 1), data_of(kMiB + 5, 2), "", data_of(2 * kMiB, 3)};
    auto write_all = [&](DigestTiming timing, std::size_t spare, bool lend, std::vector<std::string>& digests) {
      StringSink sink;
      TarWriter writer(sink, {}, timing, kTarWriterBlocks, spare);
      for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string name = "files/f" + std::to_string(i);
        MemorySource source(files[i]);
        EXPECT_TRUE(
            writer.append(name, make_file_header(name, files[i].size(), 7), files[i].size(), source, Error("short")));
        if (lend && i == 0) {
          // Lent after the first file, written over, given back after the second.
          const Result<std::span<std::byte>> room = writer.take_spare_room(kSpare);
          EXPECT_TRUE(room);
          // Overwrites the whole room at once: a digest thread still reading there, or bytes not
          // yet passed on, would show as a wrong digest or a changed archive.
          if (room) std::memset(room->data(), 0x5a, room->size());
        }
        if (lend && i == 1) writer.give_back_spare_room();
      }
      const std::vector<crypto::Sha256Digest> taken = MUST(writer.take_digests());
      for (const crypto::Sha256Digest& digest : taken) digests.push_back(crypto::hex_encode(digest));
      MUST(writer.finish());
      return sink.take();
    };
    std::vector<std::string> expected_digests, digests;
    // The reference run hashes inline, has no spare room and lends nothing. Its digest list stays
    // empty, because take_digests() gives nothing then, so the digests are checked against ones
    // computed from the files.
    const std::string expected = write_all(DigestTiming::Inline, 0, false, expected_digests);
    EXPECT_TRUE(write_all(DigestTiming::Background, kSpare, true, digests) == expected);
    std::vector<std::string> hashed;
    for (const std::string& file : files) hashed.push_back(crypto::sha256_hex(file));
    EXPECT_EQ(digests, hashed);
  }
  StringSink sink;
  TarWriter writer(sink, {}, DigestTiming::Background, kTarWriterBlocks, kSpare);
  // The room was made with kSpare bytes, which is now the limit. A writer created without a room
  // would make one of the requested size instead.
  const Result<std::span<std::byte>> too_large = writer.take_spare_room(kSpare + 1);
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error().text(), "The writer's spare room is smaller");
}

TEST(WrittenPathsTest, EveryPathOnceThroughTheTablesGrowth) {
  WrittenPaths written;
  for (int i = 0; i < 5000; ++i) ASSERT_TRUE(written.add("d/" + std::to_string(i))) << i;
  // Asks again only after the 5000 paths are in, so one lost while the set grew would be accepted
  // a second time and noticed.
  for (int i = 0; i < 5000; ++i) ASSERT_FALSE(written.add("d/" + std::to_string(i))) << i;
  EXPECT_TRUE(written.add("d/5000"));
  // The empty path counts like any other: it is new once and then refused.
  EXPECT_TRUE(written.add(""));
  EXPECT_FALSE(written.add(""));
}

}  // namespace
}  // namespace moor::snapshot

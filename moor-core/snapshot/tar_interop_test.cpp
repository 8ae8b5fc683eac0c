// Our archives as other TAR readers see them: GNU tar and Python's tarfile
// must list and extract every archive we write with the same names, sizes
// and contents.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "moor-core/snapshot/archive_test_util.h"
#include "moor-core/snapshot/tar_writer.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::snapshot {
namespace {

using moor::testing::TempDir;
using test::kGnuTar;
using test::kPython;
using test::sha256_hex;

// Lists every member as "name|size|mtime|mode|type|sha256" lines.
constexpr const char* kPythonLister = R"PY(
import hashlib, sys, tarfile
with tarfile.open(sys.argv[1], "r:") as t:
    for m in t:
        data = t.extractfile(m).read() if m.isreg() and m.size < (1 << 30) else b""
        digest = hashlib.sha256(data).hexdigest() if data or m.size == 0 else "-"
        print("%s|%d|%d|%o|%s|%s" % (m.name, m.size, m.mtime, m.mode, "reg" if m.isreg() else m.type, digest))
)PY";

// 70400 bytes are 137 blocks and 256 bytes, so the entry also needs 256 bytes of padding.
std::string all_bytes() {
  std::string data;
  for (int round = 0; round < 275; ++round) {
    for (int b = 0; b < 256; ++b) data += static_cast<char>(b);
  }
  return data;  // 70400 bytes: every byte value, not a whole number of blocks
}

TEST(TarInteropTest, GnuTarAndPythonReadOurArchivesAlike) {
  MOOR_REQUIRE(std::filesystem::exists(kGnuTar), "missing test peer " << kGnuTar);
  MOOR_REQUIRE(std::filesystem::exists(kPython), "missing test peer " << kPython);
  std::string cyrillic = "папка/";
  // With "files/" in front the name takes 6 + 11 + 12 * 9 + 4 = 129 bytes, since each Cyrillic
  // letter is two bytes in UTF-8. That is over the 100 bytes of the name field although it has
  // fewer than 100 characters.
  for (int i = 0; i < 12; ++i) cyrillic += "файл-";
  cyrillic += ".txt";
  // The names sit around the limit of the name field once "files/" is added: 94 letters make
  // exactly 100 bytes and fit, "sub/" and 91 letters make 101 and need a long-name entry. The
  // empty file covers an entry without data or padding.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a.txt", "alpha\n"},
      {"empty", ""},
      {std::string(94, 'h'), "hundred"},
      {"sub/" + std::string(91, 'o'), "hundred and one"},
      {cyrillic, "кириллица"},
      {"bin/all-bytes.bin", all_bytes()},
  };
  const std::string manifest = R"({"format":2,"files":[]})";
  TempDir dir;
  const auto archive = dir / "snapshot.tar";
  moor::testing::write_file(archive, test::build_archive(files, manifest, 1700000000));

  std::string expected_names;
  std::string expected_python;
  for (const auto& [path, data] : files) {
    expected_names += "files/" + path + "\n";
    expected_python +=
        "files/" + path + "|" + std::to_string(data.size()) + "|1700000000|600|reg|" + sha256_hex(data) + "\n";
  }
  expected_names += "manifest.json\n";
  // The manifest is expected last and with mtime 0, while the files carry the time given to
  // build_archive.
  expected_python += "manifest.json|" + std::to_string(manifest.size()) + "|0|600|reg|" + sha256_hex(manifest) + "\n";

  // Fixes the locale and the time zone, on which the output compared below depends: 1700000000 is
  // shown as 22:13 only in UTC.
  const std::map<std::string, std::string> env = {{"LC_ALL", "C.UTF-8"}, {"TZ", "UTC"}};
  auto listed = moor::testing::run_process({kGnuTar, "--quoting-style=literal", "-tf", archive.string()}, {}, env);
  EXPECT_EQ(listed.exit_status, 0) << listed.err;
  // Even a warning fails the test, since tar can complain and still exit with 0.
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(listed.out, expected_names);

  auto verbose = moor::testing::run_process({kGnuTar, "--quoting-style=literal", "-tvf", archive.string()}, {}, env);
  EXPECT_EQ(verbose.exit_status, 0) << verbose.err;
  // The owner shows as 0/0 because file headers leave uid and gid as NUL bytes.
  EXPECT_NE(verbose.out.find("-rw------- 0/0           70400 2023-11-14 22:13 files/bin/all-bytes.bin\n"),
            std::string::npos)
      << verbose.out;
  EXPECT_NE(verbose.out.find("-rw------- 0/0              23 1970-01-01 00:00 manifest.json\n"), std::string::npos)
      << verbose.out;

  const auto out = dir / "extracted";
  std::filesystem::create_directories(out);
  auto extracted = moor::testing::run_process({kGnuTar, "-xf", archive.string(), "-C", out.string()}, {}, env);
  EXPECT_EQ(extracted.exit_status, 0) << extracted.err;
  // Extraction checks the contents as well: a wrong size or padding would shift all later entries.
  for (const auto& [path, data] : files) {
    SCOPED_TRACE(path);
    EXPECT_EQ(moor::testing::read_file(out / "files" / path), data);
  }
  EXPECT_EQ(moor::testing::read_file(out / "manifest.json"), manifest);

  auto python = moor::testing::run_process({kPython, "-c", kPythonLister, archive.string()}, {}, env);
  EXPECT_EQ(python.exit_status, 0) << python.err;
  EXPECT_EQ(python.out, expected_python);

  // And our own reader agrees with them.
  auto entries = test::read_entries_of(archive);
  ASSERT_TRUE(entries.has_value()) << entries.error().text();
  // The members are keyed by the path without "files/"; at() throws if one is missing.
  for (const auto& [path, data] : files) EXPECT_EQ(entries->members.at(path).sha256, sha256_hex(data));
}

// Zero bytes without end, generated on the fly.
class ZeroSource final : public ByteSource {
 public:
  // Fills the whole buffer each time and never reports an end, so the reader has to stop by the
  // size it was told.
  Result<std::size_t> read(std::span<std::byte> buffer) override {
    std::memset(buffer.data(), 0, buffer.size());
    return buffer.size();
  }
};

// Writes into a file, leaving holes where a piece is all zeros, so that an
// archive of 8 GiB of zeros takes a few blocks of disk.
class SparseFileSink final : public ByteSink {
 public:
  // Only borrows the descriptor: close() below sets the file's length, and the test itself closes
  // fd.
  explicit SparseFileSink(int fd) : m_fd(fd) {}
  Result<void> write(std::span<const std::byte> data) override {
    // Pieces are all zeros or start with a header: one byte and memcmp tell.
    const bool zeros =
        !data.empty() && data[0] == std::byte{0} && std::memcmp(data.data(), data.data() + 1, data.size() - 1) == 0;
    // Seeking moves the offset without writing, and the gap reads back as zeros. It doesn't
    // lengthen the file by itself, which is why close() must follow.
    if (zeros) {
      if (::lseek(m_fd, static_cast<off_t>(data.size()), SEEK_CUR) < 0) return Error::from_errno(errno);
    } else {
      FdSink sink(m_fd);
      TRY(sink.write(data));
    }
    // Counts holes and written pieces alike, so that close() knows the full length.
    m_size += data.size();
    return ok();
  }
  // Must be called after the last write. An archive ends in zeros, so its last piece can be a
  // hole, and without ftruncate the file would stop at the last byte really written.
  Result<void> close() {
    if (::ftruncate(m_fd, static_cast<off_t>(m_size)) != 0) return Error::from_errno(errno);
    return ok();
  }

 private:
  int m_fd;
  std::uint64_t m_size = 0;
};

TEST(TarInteropTest, EntryPast8GiBUsesBase256AndOtherReadersAgree) {
  MOOR_REQUIRE(std::filesystem::exists(kGnuTar), "missing test peer " << kGnuTar);
  MOOR_REQUIRE(std::filesystem::exists(kPython), "missing test peer " << kPython);
  // One byte past kTarBase256From, so the size field takes the base-256 form, and the single byte
  // in the last data block calls for 511 bytes of padding.
  constexpr std::uint64_t kSize = 8589934593ULL;  // 8 GiB + 1
  TempDir dir;
  const auto archive = dir / "big.tar";
  const int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  SparseFileSink sink(fd);
  {
    // finish() has to come before sink.close(), because the end of the archive also goes through
    // the sink and counts towards its length.
    TarWriter writer(sink);
    ZeroSource zeros;
    const TarBlock header = make_file_header("files/big.bin", kSize, 1700000000);
    const AppendedEntry entry = MUST(writer.append("files/big.bin", header, kSize, zeros, Error("short")));
    EXPECT_EQ(entry.sha256, "b47800cd5a0c0bd2a7d6c2ac9402cc117bbe89363299bdc51f8a72aef8543693");
    MUST(writer.append_bytes("manifest.json", 0, R"({"format":2})"));
    MUST(writer.finish());
  }
  MUST(sink.close());
  ::close(fd);
  struct stat info {};
  ASSERT_EQ(::stat(archive.c_str(), &info), 0);
  // In order: the header, the data, its padding, the manifest's header, its 12 bytes padded to one
  // block, and two zero blocks at the end. The length counts holes too, while st_blocks below
  // counts only the space in use, in units of 512 bytes.
  EXPECT_EQ(static_cast<std::uint64_t>(info.st_size), 512 + kSize + 511 + 512 + 512 + 1024);
  // The writer passes whole blocks of 1 MiB on: the first and the last hold data.
  EXPECT_LT(info.st_blocks * 512, 8 << 20) << "the test must not store 8 GiB";

  const std::map<std::string, std::string> env = {{"LC_ALL", "C.UTF-8"}, {"TZ", "UTC"}};
  auto verbose = moor::testing::run_process({kGnuTar, "-tvf", archive.string()}, {}, env);
  EXPECT_EQ(verbose.exit_status, 0) << verbose.err;
  // The space before the number makes sure that the whole size matches, not just its last digits.
  EXPECT_NE(verbose.out.find(" 8589934593 2023-11-14 22:13 files/big.bin\n"), std::string::npos) << verbose.out;
  EXPECT_NE(verbose.out.find("manifest.json"), std::string::npos);

  auto python = moor::testing::run_process({kPython, "-c", kPythonLister, archive.string()}, {}, env);
  EXPECT_EQ(python.exit_status, 0) << python.err;
  // The lister prints "-" for the digest of members of 1 GiB or more, so Python checks the big
  // file's header but does not read its data. That it finds the manifest behind it shows that it
  // took the size correctly.
  EXPECT_EQ(python.out, "files/big.bin|8589934593|1700000000|600|reg|-\nmanifest.json|12|0|600|reg|" +
                            sha256_hex(R"({"format":2})") + "\n");
}

}  // namespace
}  // namespace moor::snapshot

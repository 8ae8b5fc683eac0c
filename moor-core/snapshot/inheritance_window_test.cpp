#include "moor-core/snapshot/inheritance_window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "moor-core/base/ui_language.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/crypto/sha256.h"
#include "moor-core/snapshot/source_listing.h"

namespace moor::snapshot {
namespace {

using crypto::sha256_hex;

struct File {
  std::string path;
  std::string data;
  bool in_base;  // the base holds this very data (else other data of the same size)
};

// A source of `data` that stops after `stop_after` bytes: with an I/O error,
// or as if the data ended there.
class FaultySource final : public ByteSource {
 public:
  FaultySource(std::string_view data, std::size_t stop_after, bool error)
      : m_data(data), m_stop_after(stop_after), m_error(error) {}
  Result<std::size_t> read(std::span<std::byte> buffer) override {
    if (m_done >= m_stop_after) {
      if (m_error) return Error::from_errno(EIO);
      return std::size_t{0};
    }
    const std::size_t n = std::min({buffer.size(), m_data.size() - m_done, m_stop_after - m_done});
    std::memcpy(buffer.data(), m_data.data() + m_done, n);
    m_done += n;
    return n;
  }

 private:
  std::string_view m_data;
  std::size_t m_stop_after;
  bool m_error;
  std::size_t m_done = 0;
};

const std::uint64_t kMtime = 1700000000;

class InheritanceWindowTest : public ::testing::Test {
 protected:
  // A base that holds every file at its size, with the file's data or other data.
  void make_base(const std::vector<File>& files) {
    for (const File& file : files) {
      ArchiveMember member;
      member.size = file.data.size();
      member.sha256 = sha256_hex(file.in_base ? file.data : file.data + "other");
      m_base.emplace(file.path, member);
    }
  }

  // Adds the files through a window of `bytes` on `threads` threads, their
  // records pushed only every `batch` files (as a batch of the copy pushes
  // them), settles it and returns the archive written.
  std::string copy(const std::vector<File>& files, std::size_t bytes, std::size_t threads, std::size_t batch) {
    StringSink sink;
    TarWriter writer(sink);
    WrittenPaths written;
    {
      InheritanceWindow window(writer, *m_inheritance, m_records, {}, bytes, threads);
      std::vector<FileRecord> pending;
      for (std::size_t i = 0; i < files.size(); ++i) {
        const File& file = files[i];
        const TarBlock header = MUST(make_tar_file_header(file.data.size(), kMtime, file.path, written));
        MemorySource data(file.data);
        const ArchiveMember* candidate = m_inheritance->candidate(file.path, file.data.size());
        EXPECT_NE(candidate, nullptr);
        EXPECT_TRUE(window.holds(file.data.size()));
        MUST(window.add(file.path, i, header, *candidate, file.data.size(), data, source_shrank_error(file.path)));
        pending.push_back(FileRecord{file.path, file.data.size(), {}, kMtime});
        if (pending.size() == batch) {
          for (FileRecord& record : pending) m_records.push_back(std::move(record));
          pending.clear();
        }
      }
      for (FileRecord& record : pending) m_records.push_back(std::move(record));
      MUST(window.settle());
    }
    MUST(writer.finish());
    return sink.take();
  }

  // The archive of the files the base does not hold, appended one by one.
  static std::string stored_only(const std::vector<File>& files) {
    StringSink sink;
    TarWriter writer(sink);
    WrittenPaths written;
    for (const File& file : files) {
      const TarBlock header = MUST(make_tar_file_header(file.data.size(), kMtime, file.path, written));
      if (file.in_base) continue;
      MemorySource data(file.data);
      MUST(writer.append(file_entry_name(file.path), header, file.data.size(), data, Error("short")));
    }
    MUST(writer.finish());
    return sink.take();
  }

  std::unordered_map<std::string, ArchiveMember> m_base;
  std::optional<Inheritance> m_inheritance;
  std::vector<FileRecord> m_records;
};

// Files of every size the window holds, wrapping around its end, decided in
// file order whichever thread hashed them: the archive holds exactly the
// changed ones, each record gets its file's digest (also when its record
// came after the decision), and the inherited paths are the unchanged ones.
TEST_F(InheritanceWindowTest, FilesAreDecidedInOrderWhateverThreadHashedThem) {
  constexpr std::size_t kWindow = 4096;
  std::mt19937 random(5);
  std::vector<File> files;
  const std::vector<std::size_t> sizes = {0, 1, 1024, 1000, 7, 512, 1023, 0, 999, 1024, 3, 800};
  for (std::size_t round = 0; round < 6; ++round) {
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      File file{"f" + std::to_string(round) + "-" + std::to_string(i), std::string(sizes[i], '\0'),
                (i + round) % 3 != 0};
      for (char& c : file.data) c = static_cast<char>(random());
      files.push_back(std::move(file));
    }
  }
  make_base(files);
  const std::string expected = stored_only(files);
  std::set<std::string> unchanged;
  for (const File& file : files) {
    if (file.in_base) unchanged.insert(file.path);
  }
  for (const std::size_t batch : {std::size_t{1}, std::size_t{5}}) {
    for (const std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
      SCOPED_TRACE(testing::Message() << "batch " << batch << ", threads " << threads);
      m_records.clear();
      m_inheritance.emplace(m_base);
      EXPECT_EQ(copy(files, kWindow, threads, batch), expected);
      ASSERT_EQ(m_records.size(), files.size());
      for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(m_records[i].sha256, sha256_hex(files[i].data)) << files[i].path;
      }
      EXPECT_EQ(m_inheritance->paths(), unchanged);
    }
  }
}

// A file that fails while others wait to be decided ends the copy with its
// error, and one that ends early with the shrink error; a Stop between two
// pieces of a file ends it with the cancellation error. The window then
// goes with its threads and appends nothing more.
TEST_F(InheritanceWindowTest, AFailingOrStoppedReadEndsTheCopyWithItsError) {
  const std::vector<File> files = {{"a", std::string(900, 'a'), false},
                                   {"b", std::string(900, 'b'), true},
                                   {"c", std::string(200000, 'c'), false}};
  make_base(files);
  struct Case {
    std::string name;
    std::size_t stop_after;  // bytes of "c" delivered before the fault
    bool error;              // an I/O error there (else the data ends)
    bool stop;               // a Stop instead, between two pieces of "c"
    std::string text;
  };
  const std::vector<Case> cases = {
      {"read error", 70000, true, false, "Could not copy c: Input/output error (os error 5)"},
      {"data ends early", 199999, false, false, "Source shrank while reading c"},
      {"stop", 200000, false, true, "The user stopped the backup"},
  };
  const UiLanguageScope language(kUiEnglish);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CancelTokenPtr token = CancelToken::create();
    const CancelScope scope(token);
    int pieces = 0;
    Checkpoint checkpoint = [&]() -> Result<void> {
      if (c.stop && ++pieces == 6) request_cancel(*token);  // "a" and "b" take one piece each
      return check_cancelled();
    };
    StringSink sink;
    TarWriter writer(sink);
    std::vector<FileRecord> records;
    Inheritance inheritance(m_base);
    InheritanceWindow window(writer, inheritance, records, checkpoint, 1 << 20, 4);
    WrittenPaths written;
    for (std::size_t i = 0; i < 2; ++i) {
      MemorySource data(files[i].data);
      const TarBlock header = MUST(make_tar_file_header(900, 1, files[i].path, written));
      MUST(window.add(files[i].path, i, header, *inheritance.candidate(files[i].path, 900), 900, data,
                      source_shrank_error(files[i].path)));
    }
    FaultySource data(files[2].data, c.stop_after, c.error);
    const TarBlock header = MUST(make_tar_file_header(200000, 1, "c", written));
    const Result<void> added =
        window.add("c", 2, header, *inheritance.candidate("c", 200000), 200000, data, source_shrank_error("c"));
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().chain_text(), c.text);
    EXPECT_EQ(is_cancelled_error(added.error()), c.stop);
    EXPECT_EQ(sink.data(), "");  // nothing was decided: the first file still waits
  }
}

}  // namespace
}  // namespace moor::snapshot

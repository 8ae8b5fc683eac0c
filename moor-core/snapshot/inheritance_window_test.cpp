#include "moor-core/snapshot/inheritance_window.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "moor-core/base/mutex.h"
#include "moor-core/base/thread_name.h"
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

// The threads that read files and their names, noted by FaultyReader.
struct ReadThreads {
  Mutex mutex;
  std::set<std::thread::id> ids GUARDED_BY(mutex);
  std::set<std::string> names GUARDED_BY(mutex);
  std::set<std::thread::id> taken() {
    MutexLock lock(mutex);
    return std::exchange(ids, {});
  }
  std::set<std::string> taken_names() {
    MutexLock lock(mutex);
    return std::exchange(names, {});
  }
};

std::string this_thread_name() {
  std::array<char, 16> name{};
  pthread_getname_np(pthread_self(), name.data(), name.size());
  return name.data();
}

// A file of `data`, read on any thread or only on the one that opened it.
// After `stop_after` bytes it fails with an I/O error, ends as if the data
// ended there, or asks `stop` to cancel and goes on.
class FaultyReader final : public SourceFileReader {
 public:
  enum class Fault { None, Error, End, Stop };
  FaultyReader(std::string_view data, bool any_thread, ReadThreads* threads = nullptr,
               std::size_t stop_after = SIZE_MAX, Fault fault = Fault::None, CancelToken* stop = nullptr)
      : m_data(data),
        m_any_thread(any_thread),
        m_threads(threads),
        m_stop_after(stop_after),
        m_fault(fault),
        m_stop(stop) {}
  Result<std::size_t> read(std::span<std::byte> buffer) override {
    if (m_threads != nullptr) {
      MutexLock lock(m_threads->mutex);
      m_threads->ids.insert(std::this_thread::get_id());
      m_threads->names.insert(this_thread_name());
    }
    if (m_done >= m_stop_after) {
      if (m_fault == Fault::Error) return Error::from_errno(EIO);
      if (m_fault == Fault::End) return std::size_t{0};
      if (m_fault == Fault::Stop) request_cancel(*m_stop);
    }
    const std::size_t limit = m_done < m_stop_after ? m_stop_after : m_data.size();
    const std::size_t n = std::min({buffer.size(), m_data.size() - m_done, limit - m_done});
    std::memcpy(buffer.data(), m_data.data() + m_done, n);
    m_done += n;
    return n;
  }
  [[nodiscard]] bool reads_on_any_thread() const override { return m_any_thread; }

 private:
  std::string_view m_data;
  bool m_any_thread;
  ReadThreads* m_threads;
  std::size_t m_stop_after;
  Fault m_fault;
  CancelToken* m_stop;
  std::size_t m_done = 0;
};

TransferHandle transfer_of(const std::string& path, std::uint64_t size) {
  return start_transfer("Writing the archive", path, size, 1, 1);
}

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

  // Adds the files through a window of `bytes` on `threads` threads, read
  // there or here (`any_thread`), their records pushed only every `batch`
  // files (as a batch of the copy pushes them), settles it and returns the
  // archive written.
  std::string copy(const std::vector<File>& files, std::size_t bytes, std::size_t threads, std::size_t batch,
                   bool any_thread) {
    StringSink sink;
    TarWriter writer(sink);
    WrittenPaths written;
    {
      InheritanceWindow window(writer, *m_inheritance, m_records, {}, bytes, threads);
      std::vector<FileRecord> pending;
      for (std::size_t i = 0; i < files.size(); ++i) {
        const File& file = files[i];
        const TarBlock header = MUST(make_tar_file_header(file.data.size(), kMtime, file.path, written));
        const ArchiveMember* candidate = m_inheritance->candidate(file.path, file.data.size());
        EXPECT_NE(candidate, nullptr);
        EXPECT_TRUE(window.holds(file.data.size()));
        MUST(window.add(file.path, i, header, *candidate, file.data.size(),
                        std::make_unique<FaultyReader>(file.data, any_thread, &m_read_threads),
                        transfer_of(file.path, file.data.size()), source_shrank_error(file.path)));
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
  ReadThreads m_read_threads;
};

// Files of every size the window holds, wrapping around its end, decided in
// file order whichever thread read and hashed them: the archive holds exactly
// the changed ones, each record gets its file's digest (also when its record
// came after the decision), and the inherited paths are the unchanged ones.
// A reader that allows it is read on the window's threads, any other on the
// job's.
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
  for (const bool any_thread : {false, true}) {
    for (const std::size_t batch : {std::size_t{1}, std::size_t{5}}) {
      for (const std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
        SCOPED_TRACE(testing::Message() << "any thread " << any_thread << ", batch " << batch << ", threads "
                                        << threads);
        m_records.clear();
        m_inheritance.emplace(m_base);
        EXPECT_EQ(copy(files, kWindow, threads, batch, any_thread), expected);
        ASSERT_EQ(m_records.size(), files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
          EXPECT_EQ(m_records[i].sha256, sha256_hex(files[i].data)) << files[i].path;
        }
        EXPECT_EQ(m_inheritance->paths(), unchanged);
        const std::set<std::thread::id> readers = m_read_threads.taken();
        EXPECT_EQ(readers.contains(std::this_thread::get_id()), !any_thread);
        EXPECT_LE(readers.size(), any_thread ? threads : 1);
        const std::set<std::string> expected_names = {any_thread ? thread_name_prefix(InheritanceWindow::kThreadName)
                                                                 : this_thread_name()};
        EXPECT_EQ(m_read_threads.taken_names(), expected_names);
      }
    }
  }
}

// A file that fails while others wait to be decided ends the copy with its
// error, and one that ends early with the shrink error; a Stop between two
// pieces of a file ends it with the cancellation error. Read on the job's
// thread, the file's add fails; read on the window's threads, the files
// before it are decided first and the copy ends when it is. The window then
// goes with its threads and appends nothing more.
TEST_F(InheritanceWindowTest, AFailingOrStoppedReadEndsTheCopyWithItsError) {
  const std::vector<File> files = {{"a", std::string(900, 'a'), false},
                                   {"b", std::string(900, 'b'), true},
                                   {"c", std::string(200000, 'c'), false}};
  make_base(files);
  struct Case {
    std::string name;
    std::size_t stop_after;  // bytes of "c" delivered before the fault
    FaultyReader::Fault fault;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"read error", 70000, FaultyReader::Fault::Error, "Could not copy c: Input/output error (os error 5)"},
      {"data ends early", 199999, FaultyReader::Fault::End, "Source shrank while reading c"},
      {"stop", 70000, FaultyReader::Fault::Stop, "The user stopped the backup"},
  };
  const UiLanguageScope language(kUiEnglish);
  for (const bool any_thread : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (any_thread ? " on the window's threads" : " here"));
      const CancelTokenPtr token = CancelToken::create();
      const CancelScope scope(token);
      StringSink sink;
      TarWriter writer(sink);
      std::vector<FileRecord> records;
      Inheritance inheritance(m_base);
      std::optional<Result<void>> ended;
      {
        InheritanceWindow window(writer, inheritance, records, check_cancelled, 1 << 20, 1);
        WrittenPaths written;
        for (std::size_t i = 0; i < 2; ++i) {
          const TarBlock header = MUST(make_tar_file_header(900, 1, files[i].path, written));
          MUST(window.add(files[i].path, i, header, *inheritance.candidate(files[i].path, 900), 900,
                          std::make_unique<FaultyReader>(files[i].data, any_thread), transfer_of(files[i].path, 900),
                          source_shrank_error(files[i].path)));
        }
        const TarBlock header = MUST(make_tar_file_header(200000, 1, "c", written));
        ended = window.add("c", 2, header, *inheritance.candidate("c", 200000), 200000,
                           std::make_unique<FaultyReader>(files[2].data, any_thread, nullptr, c.stop_after, c.fault,
                                                          token.get()),
                           transfer_of("c", 200000), source_shrank_error("c"));
        EXPECT_EQ(ended->has_value(), any_thread);
        if (*ended) ended = window.settle();
      }
      ASSERT_FALSE(*ended);
      const bool stopped = c.fault == FaultyReader::Fault::Stop;
      EXPECT_EQ(is_cancelled_error(ended->error()), stopped);
      if (stopped) {
        // Where "a" is decided after the Stop, the writer's own test of the
        // token refuses it first.
        EXPECT_EQ(ended->error().text(), c.text);
      } else {
        EXPECT_EQ(ended->error().chain_text(), c.text);
        // Where "c" was read apart, "a" and "b" were decided before its
        // error came; read here, they may have been (if hashed by then).
        if (any_thread || !inheritance.paths().empty()) {
          EXPECT_EQ(inheritance.paths(), std::set<std::string>{"b"});
        }
      }
      if (Result<void> finished = writer.finish(); finished) {
        EXPECT_EQ(sink.data().find(std::string(512, 'c')), std::string::npos);
      } else {
        EXPECT_TRUE(stopped) << finished.error().report();
      }
    }
  }
}

// A file read slowly holds up the room of no other: unchanged files give
// their room back as soon as they are hashed, so many times the window's
// worth goes through while the first is still read, and every file is still
// decided in order once it is.
TEST_F(InheritanceWindowTest, AFileReadSlowlyHoldsUpNoOthersRoom) {
  constexpr std::size_t kWindow = 4096;
  std::vector<File> files;
  files.push_back({"slow", std::string(1024, 's'), false});
  for (int i = 0; i < 40; ++i)
    files.push_back({"f" + std::to_string(i), std::string(1000, char('a' + i % 26)), true});
  make_base(files);

  // Opens when the test has added every file, or after a minute at most so
  // that a window that waits for it fails the test instead of hanging it.
  std::promise<void> opened;
  std::shared_future<void> gate = opened.get_future().share();
  std::atomic<bool> all_added = false;
  std::thread timeout([&] {
    for (int i = 0; i < 600 && !all_added; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    opened.set_value();
  });
  class GatedReader final : public SourceFileReader {
   public:
    GatedReader(std::string_view data, std::shared_future<void> gate)
        : m_inner(data, true), m_gate(std::move(gate)) {}
    Result<std::size_t> read(std::span<std::byte> buffer) override {
      m_gate.wait();
      return m_inner.read(buffer);
    }
    [[nodiscard]] bool reads_on_any_thread() const override { return true; }

   private:
    FaultyReader m_inner;
    std::shared_future<void> m_gate;
  };

  StringSink sink;
  TarWriter writer(sink);
  WrittenPaths written;
  m_inheritance.emplace(m_base);
  {
    InheritanceWindow window(writer, *m_inheritance, m_records, {}, kWindow, 2);
    for (std::size_t i = 0; i < files.size(); ++i) {
      const File& file = files[i];
      const TarBlock header = MUST(make_tar_file_header(file.data.size(), kMtime, file.path, written));
      std::unique_ptr<SourceFileReader> reader;
      if (i == 0) {
        reader = std::make_unique<GatedReader>(file.data, gate);
      } else {
        reader = std::make_unique<FaultyReader>(file.data, true);
      }
      MUST(window.add(file.path, i, header, *m_inheritance->candidate(file.path, file.data.size()), file.data.size(),
                      std::move(reader), transfer_of(file.path, file.data.size()), source_shrank_error(file.path)));
      m_records.push_back(FileRecord{file.path, file.data.size(), {}, kMtime});
    }
    EXPECT_NE(gate.wait_for(std::chrono::seconds(0)), std::future_status::ready)
        << "the window waited for the slow file";
    EXPECT_TRUE(m_inheritance->paths().empty());  // nothing is decided before the first file
    all_added = true;
    timeout.join();
    MUST(window.settle());
  }
  MUST(writer.finish());
  EXPECT_EQ(sink.take(), stored_only(files));
  EXPECT_EQ(m_inheritance->paths().size(), 40u);
  for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(m_records[i].sha256, sha256_hex(files[i].data));
}

}  // namespace
}  // namespace moor::snapshot

/*
 * Checks the job log against real files in a temporary folder: numbering and stamps, the threads'
 * languages, failed writes, the tail read and the export. The fixture holds a fixed wall clock and
 * the paths of one job, and reads results back through read_job_log_tail or as raw text. Write
 * failures come from a small full volume and from a file system with chosen faults. The tail tests
 * write the file directly, without a JobLog, so that its size and its damage are exact.
 */
#include "moor-desktop/job_log/job_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "moor-core/base/clock.h"
#include "moor-core/base/ui_language.h"
#include "moor-core/testing/fake_clock.h"
#include "moor-core/testing/faulty_file_system.h"
#include "moor-core/testing/small_volume.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::desktop {
namespace {

using moor::testing::read_file;
using moor::testing::TempDir;
using moor::testing::write_file;

// Progress events with this phase are not job-level, so appending one never asks for a flush.
Event transfer_event(std::string path, std::uint64_t bytes) {
  Event e;
  e.phase = "Downloading over SFTP";
  e.path = std::move(path);
  e.status = EventStatus::Progress;
  e.bytes = bytes;
  e.total = 100;
  e.index = 1;
  e.count = 2;
  e.elapsed_ms = 200;
  return e;
}

// Encodes with the function the log itself uses, so expected text follows the format; the result
// includes the line feed. The default time is arbitrary, for tests that look only at sequence
// numbers.
std::string line_of(std::uint64_t sequence, const Event& event, std::uint64_t time = 7) {
  Entry entry;
  entry.sequence = sequence;
  entry.time = time;
  entry.event = event;
  return MUST(encode_log_line(entry));
}

std::vector<std::uint64_t> sequences(const std::vector<Entry>& entries) {
  std::vector<std::uint64_t> out;
  for (const Entry& e : entries) out.push_back(e.sequence);
  return out;
}

constexpr std::string_view kJob = "0f8e7d6c-5b4a-4392-8170-a1b2c3d4e5f6";

// The folder `logs` does not exist until a test opens a log or writes a file there. open_log works
// once per test, because a second open for the same job fails.
class JobLogTest : public ::testing::Test {
 protected:
  std::shared_ptr<JobLog> open_log() { return MUST(JobLog::open(logs(), kJob)); }
  std::filesystem::path logs() const { return m_data / "logs"; }
  std::filesystem::path file() const { return MUST(job_log_path(logs(), kJob)); }
  std::vector<Entry> read_back() const { return MUST(read_job_log_tail(logs(), kJob)).entries; }

  TempDir m_data;
  // Declared before the scope that refers to it, so the scope ends first and the fake clock
  // outlives its use.
  moor::testing::FakeWallClock m_clock{WallInstant(std::chrono::seconds(1700000000))};
  WallClockScope m_clock_scope{m_clock};
};

TEST_F(JobLogTest, LinesAreNumberedFromOneAndAppendedAsCompactEntries) {
  UiLanguageScope english(kUiEnglish);
  auto log = open_log();
  const Entry first = append_job_event(*log, EventStatus::Started, "Backup started");
  m_clock.set(WallInstant(std::chrono::seconds(1600000000)));  // an earlier clock changes no number
  const Entry second = append_job_log_line(*log, transfer_event("www/a.css", 64));

  EXPECT_EQ(first.sequence, 1u);
  EXPECT_EQ(first.time, 1700000000u);
  EXPECT_EQ(second.sequence, 2u);
  EXPECT_EQ(second.time, 1600000000u);
  // The first line is spelled out in full to pin the names, order and compact form of the fields;
  // building both with the encoder would let a format change pass unnoticed.
  EXPECT_EQ(read_file(file()),
            "{\"sequence\":1,\"time\":1700000000,\"event\":{\"phase\":\"Job\",\"path\":\"\",\"status\":\"started\","
            "\"bytes\":0,\"total\":null,\"index\":0,\"count\":0,\"elapsed_ms\":0,\"reason\":\"Backup started\"}}\n" +
                line_of(2, second.event, 1600000000));
  EXPECT_EQ(read_back(), (std::vector<Entry>{first, second}));
  EXPECT_FALSE(log->last_error());

  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // Only the owner may read the log or enter its folder.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(logs().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The word is chosen at each append, not when the log is opened, so one file can hold both
// languages.
TEST_F(JobLogTest, JobLevelEventsTakeTheWordForAJobInTheThreadsLanguage) {
  auto log = open_log();
  Entry russian;
  {
    UiLanguageScope scope(kUiRussian);
    russian = append_job_event(*log, EventStatus::Failed, "Нет связи");
  }
  Entry english;
  {
    UiLanguageScope scope(kUiEnglish);
    english = append_job_event(*log, EventStatus::Failed, "No connection");
  }
  EXPECT_EQ(russian.event.phase, "Задание");
  EXPECT_EQ(english.event.phase, "Job");
  for (const Entry& e : {russian, english}) {
    EXPECT_EQ(e.event.path, "");
    EXPECT_EQ(e.event.status, EventStatus::Failed);
    // The counters are unsigned, so a zero sum of such small values means that each of them is
    // zero.
    EXPECT_EQ(e.event.bytes + e.event.index + e.event.count + e.event.elapsed_ms, 0u);
    EXPECT_FALSE(e.event.total);
  }
  EXPECT_EQ(read_back(), (std::vector<Entry>{russian, english}));
}

TEST_F(JobLogTest, ClockBefore1970StampsZero) {
  m_clock.set(WallInstant(std::chrono::seconds(-5)));
  auto log = open_log();
  EXPECT_EQ(append_job_event(*log, EventStatus::Progress, "Listing files").time, 0u);
}

TEST_F(JobLogTest, AJobsLogIsOpenedOnceAndNeverThroughALinkedFolder) {
  // The temporary log is gone after this statement, but its file stays, and that alone makes the
  // next open fail.
  append_job_event(*open_log(), EventStatus::Started, "a");
  const auto again = JobLog::open(logs(), kJob);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().os_code(), EEXIST);
  // The refused open neither emptied the file nor added to it.
  EXPECT_EQ(sequences(read_back()), (std::vector<std::uint64_t>{1}));

  std::filesystem::create_symlink(logs(), m_data / "linked");
  UiLanguageScope english(kUiEnglish);
  // A different job id, so the failure can come only from the link and not from a file that exists
  // already.
  const auto linked = JobLog::open(m_data / "linked", "1f8e7d6c-5b4a-4392-8170-a1b2c3d4e5f6");
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().text(), "Choose a working folder that is not a symbolic link");
}

// The id becomes a file name: every file operation refuses one that is not a
// UUID before it touches a file.
TEST_F(JobLogTest, AJobIdThatIsNotAUuidIsRefusedEverywhere) {
  // The second id holds a valid UUID behind a parent-folder step, so a check that merely searched
  // for a UUID would let it out of the folder.
  for (std::string_view id : {"job-1", "../0f8e7d6c-5b4a-4392-8170-a1b2c3d4e5f6", ""}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(job_log_path(logs(), id).error().kind(), ErrorKind::InvalidInput);
    EXPECT_EQ(JobLog::open(logs(), id).error().kind(), ErrorKind::InvalidInput);
    EXPECT_EQ(read_job_log_tail(logs(), id).error().kind(), ErrorKind::InvalidInput);
    EXPECT_EQ(copy_job_log(logs(), id, m_data / "copy.jsonl").error().kind(), ErrorKind::InvalidInput);
  }
  // The refusal comes before the folder would be created.
  EXPECT_FALSE(std::filesystem::exists(logs()));
  // Any form the UUID reader takes names the file as written.
  EXPECT_EQ(MUST(job_log_path(logs(), "0F8E7D6C5B4A43928170A1B2C3D4E5F6")).filename(),
            "0F8E7D6C5B4A43928170A1B2C3D4E5F6.jsonl");
}

TEST_F(JobLogTest, LinesFromManyThreadsAreConsecutiveInTheFile) {
  auto log = open_log();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop changes it while the threads run; the log is
    // shared by reference and outlives them through the joins below.
    threads.emplace_back([&log, t] {
      for (int i = 0; i < 250; ++i) append_job_log_line(*log, transfer_event("t" + std::to_string(t), i));
    });
  }
  for (auto& t : threads) t.join();
  const std::string text = read_file(file());
  std::string_view rest(text);
  std::uint64_t expected = 0;
  // Four threads with 250 lines each must give 1 to 1000 in file order. A number taken outside the
  // write lock could land out of order, and interleaved writes would break the decoding.
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    ASSERT_NE(end, std::string_view::npos);
    EXPECT_EQ(MUST(decode_log_entry(rest.substr(0, end))).sequence, ++expected);
    rest.remove_prefix(end + 1);
  }
  EXPECT_EQ(expected, 1000u);
}

TEST_F(JobLogTest, ATextThatIsNotUtf8LosesOnlyItsLineAndIsKeptAsTheLastError) {
  UiLanguageScope english(kUiEnglish);
  auto log = open_log();
  // The byte 0xff occurs nowhere in valid UTF-8, so encoding fails before anything reaches the
  // file and no fragment is left.
  const Entry lost = append_job_log_line(*log, transfer_event("bad\xff", 1));
  append_job_event(*log, EventStatus::Completed, "Archive verified and saved");
  EXPECT_EQ(lost.sequence, 1u);
  // The error is still there although the second line was written.
  EXPECT_EQ(log->last_error(), "Could not save the log (text contains invalid UTF-8 characters)");
  EXPECT_EQ(sequences(read_back()), (std::vector<std::uint64_t>{2}));
}

// A real full disk: a write cut short leaves half a line, which the next line
// must close off instead of being glued to it.
TEST_F(JobLogTest, AFullDiskCostsOnlyTheLineThatFailed) {
  moor::testing::SmallVolume volume(256 * 1024);
  MOOR_REQUIRE(volume.mounted(), "no small volume: " << volume.error());
  auto log = MUST(JobLog::open(volume / "logs", kJob));
  Entry first;
  {
    UiLanguageScope english(kUiEnglish);
    first = append_job_event(*log, EventStatus::Started, "Backup started");
  }
  // The first line is already in the file; from here on the volume has no free space beyond what
  // the file's last page still offers.
  volume.fill_up("filler");
  Entry torn;
  {
    UiLanguageScope russian(kUiRussian);
    torn = append_job_event(*log, EventStatus::Progress, std::string(10000, 'x'));  // longer than the page left
  }
  ASSERT_EQ(log->last_error(), "Не удалось сохранить журнал: No space left on device (os error 28)");
  // Guards the setup: if the failed write had left nothing, the closing of a torn line would not
  // be tested at all.
  EXPECT_NE(read_file(MUST(job_log_path(volume / "logs", kJob))).size(), MUST(encode_log_line(first)).size())
      << "the failed write should have left part of its line";

  // Frees the space again, so the next append can succeed and put its line feed after the
  // fragment.
  std::filesystem::remove(volume / "filler");
  const Entry after = append_job_event(*log, EventStatus::Completed, "Archive verified and saved");
  EXPECT_EQ(torn.sequence, 2u);
  // Entry 2 is lost but keeps its number, so the file reads back as 1 and 3.
  EXPECT_EQ(MUST(read_job_log_tail(volume / "logs", kJob)).entries, (std::vector<Entry>{first, after}));
}

// The same and more on a disk whose faults the test chooses: a write cut
// short by a full disk or an I/O error, and a flush of the final line that
// fails. Each costs its own line at most and is kept as the log's last error.
TEST_F(JobLogTest, AFailingDiskIsKeptAsTheLastErrorAndCostsAtMostItsOwnLine) {
  UiLanguageScope english(kUiEnglish);
  using moor::testing::DiskFault;
  using moor::testing::failing_call;
  using moor::testing::failing_writes_after;
  using moor::testing::FaultyFileSystem;
  using moor::testing::FsCall;
  struct Case {
    const char* name;
    DiskFault fault;  // set before the second line
    std::string error;
    std::vector<std::uint64_t> kept;
  };
  // With 20 bytes allowed, the second line stops partway and only 1 and 3 can be read. The sync
  // fault hits the third line, the only one that ends the job; its text is already written by
  // then, so all three remain.
  const std::vector<Case> cases = {
      {"disk full in the middle of a line",
       failing_writes_after(20, ENOSPC),
       "Could not save the log (No space left on device (os error 28))",
       {1, 3}},
      {"I/O error in the middle of a line",
       failing_writes_after(20, EIO),
       "Could not save the log (Input/output error (os error 5))",
       {1, 3}},
      {"I/O error flushing the final line",
       failing_call(FsCall::Sync, 1, EIO),
       "Could not save the log (Input/output error (os error 5))",
       {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir data;
    // Declared before the log, which uses it until its own end.
    FaultyFileSystem disk;
    auto log = MUST(JobLog::open(data / "logs", kJob, disk));
    append_job_event(*log, EventStatus::Started, "Backup started");
    c.fault(disk);
    append_job_log_line(*log, transfer_event("www/a.css", 64));
    // Lifts the write limit so the third line can close off the fragment; without it that line
    // would fail as well.
    disk.fail_writes_after(UINT64_MAX, ENOSPC);  // space comes back
    append_job_event(*log, EventStatus::Completed, "Archive verified and saved");

    // Shows that the fault really happened, so a case cannot pass because its failing call was
    // never made.
    EXPECT_TRUE(disk.fired());
    EXPECT_EQ(log->last_error(), c.error);
    EXPECT_EQ(sequences(MUST(read_job_log_tail(data / "logs", kJob)).entries), c.kept);
  }
}

// ---- the tail read ----

// A log of `size` bytes: a first line padded to fill what the others leave,
// then `lines` short lines numbered from 2.
std::string log_of_size(std::size_t size, int lines) {
  std::string tail;
  for (int i = 0; i < lines; ++i) tail += line_of(static_cast<std::uint64_t>(i + 2), transfer_event("f", 1));
  Event padded = transfer_event("", 0);
  // Length of the first line with an empty reason. Each 'p' needs no JSON escape and adds exactly
  // one byte, so the padding is the wanted size less the short lines and this length.
  const std::size_t bare = line_of(1, padded).size();
  padded.reason.assign(size - tail.size() - bare, 'p');
  std::string text = line_of(1, padded) + tail;
  EXPECT_EQ(text.size(), size);
  return text;
}

// The window starts at offset 0, so nothing is cut although the first line fills nearly all of it.
TEST_F(JobLogTest, TailOfExactly512KiBKeepsTheFirstLine) {
  write_file(file(), log_of_size(524288, 3));
  EXPECT_EQ(sequences(read_back()), (std::vector<std::uint64_t>{1, 2, 3, 4}));
}

TEST_F(JobLogTest, TailOfOneByteMoreDropsTheFirstPartialLine) {
  write_file(file(), log_of_size(524289, 3));
  EXPECT_EQ(sequences(read_back()), (std::vector<std::uint64_t>{2, 3, 4}));
}

// The file is longer than the window, so its start must be dropped, but no line feed shows where
// the next line begins.
TEST_F(JobLogTest, ALongLogWithoutLineFeedInItsWindowYieldsNothing) {
  write_file(file(), std::string(600000, 'x'));
  EXPECT_TRUE(read_back().empty());
}

// 300 short lines stay far below 512 KiB, so only the entry limit acts: the first 100 are erased
// and 101 leads.
TEST_F(JobLogTest, OnlyTheLast200EntriesRemain) {
  std::string text;
  for (std::uint64_t i = 1; i <= 300; ++i) text += line_of(i, transfer_event("f", i));
  write_file(file(), text);
  const auto entries = read_back();
  ASSERT_EQ(entries.size(), 200u);
  EXPECT_EQ(entries.front().sequence, 101u);
  EXPECT_EQ(entries.back().sequence, 300u);
}

TEST_F(JobLogTest, DamagedLinesAreSkippedAndTheOthersKeepTheirOrder) {
  const Event e = transfer_event("f", 1);
  std::string crlf = line_of(4, e);
  // Puts the carriage return before the line feed. It counts as white space after the JSON text,
  // so entry 4 is still read.
  crlf.insert(crlf.size() - 1, "\r");
  std::string last = line_of(6, e);
  last.pop_back();                                                         // the last line lacks its line feed
  write_file(file(), line_of(1, e) + line_of(2, e).substr(0, 40) + "\n" +  // cut short by a crash
                         "\n" + line_of(3, e) + "not json\n" + crlf + "{\"sequence\":5}\n" + last);
  EXPECT_EQ(sequences(read_back()), (std::vector<std::uint64_t>{1, 3, 4, 6}));
}

TEST_F(JobLogTest, AJobWithoutALogFileShowsNoEntriesAndItsPath) {
  const LogTail tail = MUST(read_job_log_tail(logs(), kJob));
  EXPECT_TRUE(tail.entries.empty());
  // The path is filled in before the file is opened, so the view can name the file even when it
  // does not exist.
  EXPECT_EQ(tail.path, file().string());
}

TEST_F(JobLogTest, ALineIsAnEntryOnlyWithNothingButWhiteSpaceAfterIt) {
  const std::string line = line_of(3, transfer_event("f", 1));  // ends with its line feed
  EXPECT_EQ(parse_log_line(line + " \t\r\n")->sequence, 3u);
  // The doubled line matters most: two entries run together must be refused, not read as the first
  // one.
  for (const std::string& bad :
       {line + "x", line + line, std::string(), std::string("{\"sequence\":5}"), line.substr(0, 30)}) {
    EXPECT_FALSE(parse_log_line(bad)) << bad;
  }
}

// ---- the export ----

TEST_F(JobLogTest, ExportReplacesTheDestinationWithTheWholeLog) {
  // The log stays open during the export, which reads the file through a handle of its own.
  auto log = open_log();
  append_job_event(*log, EventStatus::Started, "a");
  append_job_event(*log, EventStatus::Completed, "b");
  const std::filesystem::path copy = m_data / "out" / "job.log";
  write_file(copy, "older content that is longer than nothing");
  MUST(copy_job_log(logs(), kJob, copy));
  EXPECT_EQ(read_file(copy), read_file(file()));
  // Only the copy is left in its folder (the ".tmp" file was renamed).
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(copy.parent_path()), {}), 1);
}

TEST_F(JobLogTest, ExportRefusalsLeaveEverythingAsItWas) {
  UiLanguageScope english(kUiEnglish);
  append_job_event(*open_log(), EventStatus::Started, "a");
  const std::string original = read_file(file());
  std::filesystem::create_symlink(file(), m_data / "link.jsonl");
  struct Case {
    std::filesystem::path destination;
    std::string text;
  };
  // The relative path is refused before any file is looked at. The other three reach the log
  // directly, through a link and through a dot in the path, and must be recognised after
  // resolving.
  for (const Case& c :
       {Case{"relative/job.log", "Choose an absolute path for the log"}, Case{file(), "This is the original log"},
        Case{m_data / "link.jsonl", "This is the original log"},
        Case{logs() / "." / (std::string(kJob) + ".jsonl"), "This is the original log"}}) {
    const auto copied = copy_job_log(logs(), kJob, c.destination);
    ASSERT_FALSE(copied) << c.destination;
    EXPECT_EQ(copied.error().text(), c.text);
  }
  // Also shows that no refused export replaced the log, which three of the destinations point at.
  EXPECT_EQ(read_file(file()), original);
  // The destination does not exist, so the comparison with the log is skipped and the error comes
  // from opening the missing log.
  const auto missing = copy_job_log(logs(), "1f8e7d6c-5b4a-4392-8170-a1b2c3d4e5f6", m_data / "x.log");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().os_code(), ENOENT);
  // The log is opened before the staged copy is made, so the failure leaves no destination file.
  EXPECT_FALSE(std::filesystem::exists(m_data / "x.log"));
}

}  // namespace
}  // namespace moor::desktop

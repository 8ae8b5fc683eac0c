/*
 * Runs files through run_lane_batch with scripted downloads in place of remote ones, and checks
 * order, errors, cancellation and event relaying. A test first fills the fixture with add_file,
 * which keeps records and scripts at matching indexes, then calls run with a lane count. Workers
 * play their scripts into a stream writer and note their outcome by index, while the consumer
 * reads the stream and appends as an archive would. The sinks installed by the fixture collect
 * events and retry notices for the assertions. The last test calls copy_files_sequentially
 * directly, with no fixture.
 */
#include "moor-core/parallel/lane_batch.h"

#include <mutex>
#include <stdexcept>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/parallel/lane_test_support.h"
#include "moor-core/retry/retry_notice.h"
#include "moor-core/transfer/transfer_event_sink.h"

namespace moor {
namespace {

using namespace std::chrono_literals;
using lanes_test::Appended;
using lanes_test::Script;

// A batch of scripted files run under a job token, with the batch thread's
// sinks recording what the workers relayed.
class LaneBatchTest : public ::testing::Test {
 protected:
  // Names the file after the number of records already held, so the third one added is "site/f2"
  // and "files/f2.bin". script.modified has to be read before the script is moved away.
  // listed_size may differ from the content length, which is how a test sets up a size mismatch.
  void add_file(Script script, std::uint64_t listed_size) {
    BatchRecord record;
    record.remote_path = "site/f" + std::to_string(m_records.size());
    record.archive_path = "files/f" + std::to_string(m_records.size()) + ".bin";
    record.size = listed_size;
    record.modified = script.modified;
    m_records.push_back(std::move(record));
    m_scripts.push_back(std::move(script));
  }
  void add_file(Script script) {
    // Taken into a local first: argument evaluation order is unspecified, so the script could be
    // moved from before its content size was read.
    const std::uint64_t size = script.content.size();
    add_file(std::move(script), size);
  }

  Result<std::vector<Appended>> run(std::size_t lanes) {
    // Both per-file vectors get their full size before the batch starts, so a worker writes its
    // own element without a lock and no element moves.
    m_outcomes.assign(m_scripts.size(), "not started");
    const LaneBatchFiles files{m_records, 11, 40};
    const LaneDownload download = [&](std::size_t i, LaneStreamWriter& writer) -> Result<void> {
      m_batch_tokens_seen[i] = current_cancel_token().get();
      Result<void> r = lanes_test::run_script(m_scripts[i], m_records[i], files.first_index + i, files.total, writer);
      m_outcomes[i] = r ? "ok" : r.error().chain_text();
      return r;
    };
    m_batch_tokens_seen.assign(m_scripts.size(), nullptr);
    return run_lane_batch(lanes, files, download, [&](const BatchRecord& record, LaneStreamReader& reader) {
      m_consumed.push_back(record.archive_path);
      Result<Appended> appended = lanes_test::append_like_archive(record, reader);
      if (!appended && m_on_append_error) m_on_append_error();
      return appended;
    });
  }

  // Events of different files can interleave, so they are filtered by path; the order within one
  // path is the order of arrival. A path without events gives an empty list.
  std::vector<std::string> statuses_of(const std::string& path) const {
    std::vector<std::string> out;
    for (const Event& e : m_events) {
      if (e.path == path) out.emplace_back(e.status.text());
    }
    return out;
  }

  CancelTokenPtr m_job = CancelToken::create();
  // Members are built in this order and destroyed in reverse: the token must exist before its
  // scope, and the event and notice vectors must outlive the sinks that write to them.
  CancelScope m_job_scope{m_job};
  UiLanguageScope m_language{kUiEnglish};
  std::vector<Event> m_events;
  std::vector<std::pair<std::string, unsigned>> m_notices;
  std::thread::id m_batch_thread = std::this_thread::get_id();
  std::atomic<bool> m_foreign_thread_sink_call{false};
  TransferSinkScope m_event_sink{[this](const Event& e) {
    if (std::this_thread::get_id() != m_batch_thread) m_foreign_thread_sink_call = true;
    m_events.push_back(e);
  }};
  RetryNoticeScope m_notice_sink{
      [this](std::string_view label, unsigned n) { m_notices.emplace_back(std::string(label), n); }};
  std::vector<BatchRecord> m_records;
  std::vector<Script> m_scripts;
  std::vector<std::string> m_outcomes;
  std::vector<CancelToken*> m_batch_tokens_seen;
  std::vector<std::string> m_consumed;
  std::function<void()> m_on_append_error;
};

TEST_F(LaneBatchTest, FilesAreAppendedInFileOrderWhenLaterOnesFinishFirst) {
  for (int i = 0; i < 5; ++i) {
    Script s;
    // Sizes run from 70,000 to 230,000 bytes, all above the 65,536-byte chunk limit, so no file
    // fits in one message.
    s.content = lanes_test::make_content(70'000 + 40'000 * static_cast<std::size_t>(i), static_cast<char>('a' + i));
    s.modified = 1'600'000'000 + i;
    s.delay = std::chrono::milliseconds(60 - 15 * i);  // the last file is ready first
    add_file(std::move(s));
  }
  Result<std::vector<Appended>> r = run(5);
  ASSERT_TRUE(r) << r.error().report();
  ASSERT_EQ(r->size(), 5U);
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const Appended& a = (*r)[i];
    EXPECT_EQ(a.path, m_records[i].archive_path);
    EXPECT_EQ(a.modified, m_scripts[i].modified);
    EXPECT_EQ(a.sha256, lanes_test::fake_digest(m_scripts[i].content));
    EXPECT_TRUE(a.content == m_scripts[i].content);
    EXPECT_EQ(m_consumed[i], m_records[i].archive_path);
    EXPECT_EQ(m_outcomes[i], "ok");
    ASSERT_NE(m_batch_tokens_seen[i], nullptr);
    EXPECT_NE(m_batch_tokens_seen[i], m_job.get()) << "workers run under a child token";
  }
}

TEST_F(LaneBatchTest, FewerLanesThanFilesStartsNothing) {
  for (int i = 0; i < 5; ++i) add_file(Script{.content = "x"});
  // Five files need five lanes, so four must be refused before a download or an append is called.
  Result<std::vector<Appended>> r = run(4);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Each concurrent file requires its own transfer lane");
  EXPECT_EQ(m_outcomes, std::vector<std::string>(5, "not started"));
  EXPECT_TRUE(m_consumed.empty());
}

TEST_F(LaneBatchTest, FailingThirdFileOfFourDecidesTheErrorAndStopsTheOthers) {
  // The third worker fails once the others are under way (a worker that
  // starts after the cancellation never calls its download at all).
  std::atomic<int> under_way{0};
  for (int i = 0; i < 4; ++i) {
    Script s;
    s.content = "content";
    s.wait_for_cancel = i != 2;
    s.before = [&under_way] { ++under_way; };
    // File 2 does not count itself: the hooks of files 0, 1 and 3 bring under_way to 3, and its
    // own hook replaces the counting one and waits for that.
    if (i == 2) {
      s.fail = Error(ErrorKind::PermissionDenied, "550 Permission denied");
      s.before = [&under_way] {
        while (under_way < 3) std::this_thread::yield();
      };
    }
    add_file(std::move(s));
  }
  Result<std::vector<Appended>> r = run(4);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::PermissionDenied);
  EXPECT_EQ(r.error().text(), "550 Permission denied");
  for (std::size_t i : {0U, 1U, 3U}) {
    SCOPED_TRACE(i);
    // A consumer whose transfer had not begun when the batch stopped reads
    // the I/O form of the Stop (the Stop as its cause): both are the Stop.
    EXPECT_THAT(m_outcomes[i], ::testing::AnyOf("The user stopped the backup",
                                                "The user stopped the backup: The user stopped the backup"));
    EXPECT_EQ(statuses_of(m_records[i].archive_path), (std::vector<std::string>{"started", "stopped"}));
  }
  EXPECT_EQ(statuses_of(m_records[2].archive_path), (std::vector<std::string>{"started", "failed"}));
  EXPECT_TRUE(m_job->is_active()) << "a worker's failure cancels its batch, never the job";
}

TEST_F(LaneBatchTest, StopBeatsAWorkerErrorThatCameFirst) {
  // File 0 streams nothing until its batch is cancelled, which only the
  // failure of file 1 does; the job's Stop arrives after that failure, while
  // the batch thread is still unwinding.
  add_file(Script{.content = "a", .wait_for_cancel = true});
  add_file(Script{.content = "b", .fail = Error("421 Service not available")});
  // Joined inside the hook, so the job is already cancelled when the append error goes back to
  // run_lane_batch. Without the join the Stop could arrive too late and the test would depend on
  // timing.
  m_on_append_error = [job = m_job] { std::thread([job] { job->request_cancel(); }).join(); };
  Result<std::vector<Appended>> r = run(2);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Cancelled);
}

TEST_F(LaneBatchTest, StopDuringTheBatchEndsEveryWorkerWithCancelled) {
  for (int i = 0; i < 3; ++i) add_file(Script{.content = "x", .wait_for_cancel = true});
  std::thread stopper([job = m_job] {
    std::this_thread::sleep_for(30ms);
    job->request_cancel();
  });
  Result<std::vector<Appended>> r = run(3);
  // Joined before the assertions, since ASSERT_FALSE may return from the test and destroying a
  // joinable thread terminates the process.
  stopper.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Cancelled);
  for (const std::string& outcome : m_outcomes) {
    // A worker that starts after the Stop never calls its download.
    EXPECT_TRUE(outcome == "The user stopped the backup" || outcome == "not started") << outcome;
  }
}

TEST_F(LaneBatchTest, BatchThreadFailureIsReturnedAndBlockedWorkersAreReleased) {
  // Large files: their workers block on full streams that nobody reads.
  add_file(Script{.content = "short"}, 999);  // listed bigger than sent: the consumer fails
  // Each content is 31 chunks (30 of 65,536 bytes and one of 33,920), while a stream holds two
  // messages, so these downloads cannot finish unread.
  for (int i = 0; i < 3; ++i) add_file(Script{.content = lanes_test::make_content(2'000'000, 'k')});
  Result<std::vector<Appended>> r = run(4);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chain_text(), "the archive entry is shorter than its listed size");
  // Only "ok" is ruled out, as a worker may be released by the cancelled token or by its closed
  // reader, or may not have started at all.
  for (std::size_t i = 1; i < 4; ++i) EXPECT_NE(m_outcomes[i], "ok");
}

TEST_F(LaneBatchTest, StreamFaultsFailClearly) {
  struct Case {
    const char* name;
    Script script;
    std::string expected;
  };
  const std::string body = lanes_test::make_content(100'000, 'q');
  std::vector<Case> cases;
  cases.push_back({"chunk before metadata", Script{.content = body, .chunk_before_metadata = true},
                   "Missing remote file metadata"});
  cases.push_back({"second metadata inside the content", Script{.content = body, .second_metadata = true},
                   "Unexpected remote file metadata"});
  cases.push_back({"a byte more than listed", Script{.content = body, .extra_bytes = 1},
                   "Remote file exceeded its expected size"});
  cases.push_back({"a whole chunk more than listed", Script{.content = body, .extra_bytes = 70'000},
                   "Remote file exceeded its expected size"});
  cases.push_back(
      {"no digest", Script{.content = body, .send_digest = false}, "Remote file stream ended prematurely"});
  // The consumer sees the same early end as in the case before, but the worker's own error
  // explains it and must be the one returned.
  cases.push_back({"no digest but a worker error",
                   Script{.content = body, .fail = Error("426 Connection closed; transfer aborted")},
                   "426 Connection closed; transfer aborted"});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts over with two files. Without the clearing, the second case would hold four
    // files for two lanes and fail with the lane-count error instead.
    m_records.clear();
    m_scripts.clear();
    add_file(Script{.content = "fine"});
    add_file(std::move(c.script), body.size());
    Result<std::vector<Appended>> r = run(2);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.expected);
  }
}

TEST_F(LaneBatchTest, WorkersEventsAndNoticesReachTheBatchThreadsSinksInItsLanguage) {
  add_file(Script{.content = "abc", .retries = 2});
  add_file(Script{.content = "defg"});
  Result<std::vector<Appended>> r = run(2);
  ASSERT_TRUE(r) << r.error().report();
  EXPECT_FALSE(m_foreign_thread_sink_call);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    std::vector<Event> mine;
    for (const Event& e : m_events) {
      if (e.path == m_records[i].archive_path) mine.push_back(e);
    }
    ASSERT_EQ(mine.size(), 2U);
    EXPECT_EQ(mine[0].phase, "Downloading (test)");
    EXPECT_EQ(mine[0].index, 11 + i);
    EXPECT_EQ(mine[0].count, 40U);
    EXPECT_EQ(mine[1].status, EventStatus::Completed);
    EXPECT_EQ(mine[1].bytes, m_scripts[i].content.size());
  }
  // Two retries are announced as attempts 2 and 3; the second file has none.
  EXPECT_EQ(m_notices,
            (std::vector<std::pair<std::string, unsigned>>{{"Connecting (test)", 2}, {"Connecting (test)", 3}}));
  // The next run uses the path "files/f0.bin" again and looks at m_events[0], which would still be
  // the first run's English event.
  m_events.clear();
  m_records.clear();
  m_scripts.clear();
  UiLanguageScope russian(kUiRussian);
  add_file(Script{.content = "x"});
  ASSERT_TRUE(run(1));
  ASSERT_FALSE(m_events.empty());
  EXPECT_EQ(m_events[0].phase, "Загрузка (тест)");
}

TEST_F(LaneBatchTest, EventsAreRelayedWhileTheBatchThreadWaitsForAnEarlierFile) {
  // Atomics, because the sink sets the flag on the batch thread while a worker polls it.
  std::atomic<bool> second_seen{false};
  std::atomic<bool> seen_while_waiting{false};
  TransferSinkScope sink([&](const Event& e) {
    if (e.path == "files/f1.bin" && e.status == EventStatus::Completed) second_seen = true;
  });
  Script first{.content = "first"};
  // File 0 sends nothing until the batch thread, waiting for it, has relayed
  // the completion of file 1.
  first.before = [&] {
    // The limit turns a missing relay into a failed expectation instead of a hang.
    const auto give_up = std::chrono::steady_clock::now() + 5s;
    while (!second_seen && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
    // Saved at this moment because second_seen would be true after the batch in either case.
    seen_while_waiting = second_seen.load();
  };
  add_file(std::move(first));
  add_file(Script{.content = "second"});
  ASSERT_TRUE(run(2));
  EXPECT_TRUE(seen_while_waiting);
}

TEST_F(LaneBatchTest, AWorkerThatThrowsFailsTheBatchCleanly) {
  add_file(Script{.content = "a", .wait_for_cancel = true});
  Script throws{.content = "b"};
  // Thrown on the worker's thread, where an exception leaving the thread function would terminate
  // the process. File 0 waits for cancellation, so the batch can end only if this throw cancels
  // it.
  throws.before = [] { throw std::runtime_error("lane exploded"); };
  add_file(std::move(throws));
  Result<std::vector<Appended>> r = run(2);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chain_text(), "A transfer lane ended abnormally: lane exploded");
}

TEST_F(LaneBatchTest, OfTwoFailingWorkersOnlyOneErrorIsReturned) {
  add_file(Script{.content = "a", .fail = Error("first failure")});
  // Nothing orders the two failures, so either may win. chain_text also shows that the loser is
  // not attached as a cause.
  add_file(Script{.content = "b", .fail = Error("second failure")});
  Result<std::vector<Appended>> r = run(2);
  ASSERT_FALSE(r);
  const std::string text = r.error().chain_text();
  EXPECT_TRUE(text == "first failure" || text == "second failure") << text;
}

TEST(CopyFilesSequentiallyTest, CopiesInOrderWithIndexesAndStopsAtTheFirstError) {
  std::vector<BatchRecord> records(3);
  for (std::size_t i = 0; i < 3; ++i) records[i].archive_path = "f" + std::to_string(i);
  std::vector<std::string> calls;
  auto copy = [&](const BatchRecord& r, std::uint64_t index, std::uint64_t count) -> Result<std::string> {
    calls.push_back(r.archive_path + "@" + std::to_string(index) + "/" + std::to_string(count));
    if (r.archive_path == "f1") return Error("copy failed");
    return r.archive_path;
  };
  // Starting at 4 of 9, f0 is copied as 4 and f1 as 5; f1 fails, so f2 is not tried and f0's
  // result is not returned.
  Result<std::vector<std::string>> r = copy_files_sequentially(LaneBatchFiles{records, 4, 9}, copy);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "copy failed");
  EXPECT_EQ(calls, (std::vector<std::string>{"f0@4/9", "f1@5/9"}));
}

}  // namespace
}  // namespace moor

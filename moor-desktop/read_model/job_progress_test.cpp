/*
 * Runs retry notices through job_retry_sink and compares the log read back from disk with the
 * updates the sink received. The reporter has no catalog, so publishing skips the progress slot
 * and the sink alone sees the updates. Each notice yields two updates in a fixed order, the logged
 * event and then the progress.
 */
#include "moor-desktop/read_model/job_progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "moor-core/base/ui_language.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::desktop {
namespace {

constexpr std::string_view kJob = "0f8e7d6c-5b4a-4392-8170-a1b2c3d4e5f6";

// A retry notice of a job goes to its log as a job event "retry" and shows as
// the job's current phase, in the language of the thread that retries.
TEST(JobProgressTest, RetryNoticesAreLoggedAndShownAsThePhase) {
  testing::TempDir dir;
  const std::shared_ptr<JobLog> log = MUST(JobLog::open(dir / "logs", kJob));
  std::vector<JobUpdate> updates;
  const JobReporter reporter{std::string(kJob), nullptr,
                             std::make_shared<const JobUpdateSink>([&](JobUpdate u) { updates.push_back(u); })};
  {
    // The sink is installed only for the life of this scope object.
    RetryNoticeScope sink(job_retry_sink(reporter, log));
    {
      UiLanguageScope english(kUiEnglish);
      notify_retry("Connecting over SFTP", 2);
    }
    {
      UiLanguageScope russian(kUiRussian);
      notify_retry("Подключение SFTP", 3);
    }
  }
  // Sent after the scope has ended, so it must add neither a log entry nor an update; the counts
  // below confirm it.
  notify_retry("after the job", 1);

  const std::vector<Entry> entries = MUST(read_job_log_tail(dir / "logs", kJob)).entries;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].event.status, EventStatus::Retry);
  EXPECT_EQ(entries[0].event.phase, "Job");
  EXPECT_EQ(entries[0].event.reason, "Connecting over SFTP · retry 2/3");
  // Reading happens outside both language scopes, so the Russian text shows that the wording was
  // fixed when the entry was logged.
  EXPECT_EQ(entries[1].event.phase, "Задание");
  EXPECT_EQ(entries[1].event.reason, "Подключение SFTP: повторная попытка 3/3");

  ASSERT_EQ(updates.size(), 4u);
  const auto* logged = std::get_if<LoggedEventUpdate>(&updates[0]);
  ASSERT_NE(logged, nullptr);
  EXPECT_EQ(logged->job_id, kJob);
  EXPECT_EQ(logged->entry, entries[0]);
  const auto* shown = std::get_if<ProgressUpdate>(&updates[1]);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->progress.phase, "Connecting over SFTP · retry 2/3");
  EXPECT_EQ(shown->progress.job_id, kJob);
  // Updates 0 and 1 belong to the first notice, 2 and 3 to the second, so index 3 is the second
  // one's progress.
  const auto* shown_russian = std::get_if<ProgressUpdate>(&updates[3]);
  ASSERT_NE(shown_russian, nullptr);
  EXPECT_EQ(shown_russian->progress.phase, "Подключение SFTP: повторная попытка 3/3");
}

}  // namespace
}  // namespace moor::desktop

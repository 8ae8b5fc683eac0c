/*
 * Checks the texts, dialogs and cards that the Tasks screen builds. The text tests call the
 * formatting functions directly under a fixed interface language. The dialog and card tests run a
 * real application loop over a temporary directory, let it go idle so that its overview exists,
 * then write jobs, projects and archives straight into the state and read the resulting elements
 * back by id. Language scopes nest, and an expected text follows the innermost one alive when the
 * text is built.
 */
#include <gtest/gtest.h>

#include "moor-core/testing/temp_dir.h"
#include "moor-core/testing/time_zone_scope.h"
#include "quillmoor/app/app_loop_fixture.h"
#include "quillmoor/app/file_dialog.h"
#include "quillmoor/app/views.h"

namespace quillmoor {
namespace {

// The expected strings depend on two surroundings, the interface language and the local time zone,
// so both are pinned by scope objects that last until the end of the test.
TEST(TaskTextsTest, DurationsTimestampsAndEventLines) {
  moor::UiLanguageScope english(moor::kUiEnglish);
  struct Case {
    std::uint64_t seconds;
    const char* text;
  };
  // At most two units are shown and the rest is dropped: 5405 s is 1 h, 30 min and 5 s, and reads
  // "1 h 30 min". Zero still gives a text, "0 s", not an empty string.
  for (const Case& c : {Case{59, "59 s"}, Case{61, "1 min 1 s"}, Case{5405, "1 h 30 min"}, Case{0, "0 s"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_duration(c.seconds), c.text);
  }
  // Timestamps are written in local time, so without this scope the expected "00:00" would depend
  // on the machine's zone.
  moor::testing::TimeZoneScope utc("UTC");
  EXPECT_EQ(format_timestamp(-1), "\u2014");
  // One second past the last accepted value, 185480451503999; like the -1 above it, it gives a
  // dash and not a date.
  EXPECT_EQ(format_timestamp(185480451504000), "\u2014");
  EXPECT_EQ(format_timestamp(0), "1970-01-01 00:00");
  {
    // The inner scope ends with this block, which puts English back for the event lines below.
    moor::UiLanguageScope russian(moor::kUiRussian);
    EXPECT_EQ(format_timestamp(0), "01.01.1970, 00:00");
  }

  moor::Event progress;
  progress.phase = "Загрузка SFTP";  // stored by a Russian run: shown in the window's language
  progress.status = moor::EventStatus::Progress;
  progress.path = "www/a.txt";
  EXPECT_EQ(event_summary_text(progress), "Downloading over SFTP · running · www/a.txt");
  // The copy keeps phase and path, so the longer line differs only by the fields set below. The
  // line above showed that fields left at their defaults add no part, not even a zero.
  moor::Event done = progress;
  done.status = moor::EventStatus::Completed;
  // Traced into the expected line: 1536 / 1024 is "1.5 KiB", 2048 is "2.0 KiB", index and count
  // give "2 / 3", and 1250 ms is cut to the single decimal "1.2 s". The reason has no translation
  // and comes last as it is.
  done.bytes = 1536;
  done.total = 2048;
  done.index = 2;
  done.count = 3;
  done.elapsed_ms = 1250;
  done.reason = "unknown reason";
  EXPECT_EQ(event_summary_text(done),
            "Downloading over SFTP · done · www/a.txt · 1.5 KiB / 2.0 KiB · 2 / 3 · 1.2 s · unknown reason");
}

// Several stored words share one shown word: "started", "progress" and "running" all read as
// running. Matching is case-sensitive, so "Failed" and "Running" count as unknown and come back
// unchanged in both languages, as do "warning", "retry" and the empty string.
TEST(TaskTextsTest, StoredEventStatusesReadAsTheirWords) {
  struct Case {
    const char* stored;
    const char* english;
    const char* russian;
  };
  for (const Case& c :
       {Case{"started", "running", "в работе"}, Case{"progress", "running", "в работе"},
        Case{"running", "running", "в работе"}, Case{"stopped", "stopped", "остановлено"},
        Case{"failed", "failed", "ошибка"}, Case{"skipped", "skipped", "пропущено"},
        Case{"completed", "done", "готово"}, Case{"warning", "warning", "warning"}, Case{"retry", "retry", "retry"},
        Case{"Failed", "Failed", "Failed"}, Case{"Running", "Running", "Running"}, Case{"", "", ""}}) {
    SCOPED_TRACE(c.stored);
    // Parsed once, outside both language scopes: the value keeps the stored status, and the
    // language matters only when status_word turns it into text.
    const auto status = moor::StoredKind<moor::EventStatus>::parse(c.stored);
    {
      moor::UiLanguageScope english(moor::kUiEnglish);
      EXPECT_EQ(status_word(status), c.english);
    }
    moor::UiLanguageScope russian(moor::kUiRussian);
    EXPECT_EQ(status_word(status), c.russian);
  }
}

// The two kinds of update fill separate fields, so status lines and log warnings never overwrite
// each other. Within a kind the newest value wins, except that an event without a failure leaves
// the warning alone.
TEST(TaskTextsTest, JobUpdatesKeepTheLatestOfEachKind) {
  moor::desktop::Guarded<RunningJobStatus> status;
  record_job_update(status, moor::desktop::LoggedEventUpdate{"j", {}, std::string("disk full")});
  record_job_update(status, moor::desktop::LoggedEventUpdate{"j", {}, std::nullopt});
  record_job_update(status, moor::desktop::StatusUpdate{"first"});
  record_job_update(status, moor::desktop::StatusUpdate{"second"});
  auto guard = status.lock();
  // Stops the test here if the lock gave nothing, since the checks below dereference the guard.
  ASSERT_TRUE(guard);
  EXPECT_EQ((*guard)->log_warning, "disk full") << "a line without a failure keeps the earlier warning";
  EXPECT_EQ((*guard)->status_text, "second");
}

// The first half needs no application state: native_dialog_spec turns a request into mode, default
// name and filters. The second half follows one dialog through the state, from refusal over
// opening to closing, so its steps depend on their order.
TEST(FileDialogTest, KindsOpenTheirDialogsAndRefuseWhileBusy) {
  moor::UiLanguageScope english(moor::kUiEnglish);
  NativeDialogSpec log = native_dialog_spec(FileDialogRequest::of(FileDialogKind::LogExport, "job-1"));
  EXPECT_EQ(log.mode, NativeDialogSpec::Mode::SaveFile);
  EXPECT_EQ(log.default_name, "Дорби-job-1.jsonl");
  NativeDialogSpec project = native_dialog_spec(FileDialogRequest::of(FileDialogKind::ProjectFileExport));
  EXPECT_EQ(project.default_name, "Дорби-проект.dorbiproject");
  EXPECT_EQ(project.filter_name, "Дорби project file");
  // The vectors are compared element by element, so the order of the extensions counts as well as
  // their presence.
  EXPECT_EQ(native_dialog_spec(FileDialogRequest::archive_file(/*restore=*/true)).extensions,
            (std::vector<std::string>{"tar", "dorbi", "qmoor"}));
  EXPECT_EQ(native_dialog_spec(FileDialogRequest::of(FileDialogKind::RestoreFolderChoice, "a.tar")).mode,
            NativeDialogSpec::Mode::OpenFolder);

  moor::testing::TempDir dir;
  testing::AppLoop loop(dir / "data");
  EXPECT_TRUE(open_file_dialog(loop.state(), FileDialogRequest::of(FileDialogKind::LogExport, "j")).empty())
      << "before the catalog";
  loop.run_until_idle();
  // A job is put in place by hand. It holds back the choice of an archive folder but not the log
  // export, so the two checks below differ only in the kind of the request.
  loop.state().running_job = RunningJob{moor::CancelToken::create(), nullptr};
  EXPECT_TRUE(open_file_dialog(loop.state(), FileDialogRequest::of(FileDialogKind::ArchiveFolderChoice)).empty())
      << "archive choices wait for the running job";
  EXPECT_TRUE(open_file_dialog(loop.state(), FileDialogRequest::of(FileDialogKind::LogExport, "j"))
                  .has<command::OpenNativeDialog>());
  // Opening succeeded, so the flag is now set; it alone is enough to make may_act false until the
  // closing message arrives.
  EXPECT_TRUE(loop.state().file_dialog_open);
  EXPECT_FALSE(may_act(loop.state())) << "nothing else starts while the dialog is open";
  loop.state().running_job.reset();
  // The byte 0xFF cannot occur in UTF-8, so the chosen path is refused. Closing must still clear
  // the flag, or the window would stay blocked, and no operation may start. The notice is Russian
  // despite the English scope above, because the loop uses the window's own language.
  loop.dispatch(
      msg::FileDialogClosed{FileDialogRequest::of(FileDialogKind::LogExport, "j"), std::string("\xff.jsonl")});
  EXPECT_FALSE(loop.state().file_dialog_open);
  EXPECT_EQ(loop.state().notice, "Путь должен быть в кодировке UTF-8") << "in the window's language";
  EXPECT_FALSE(loop.state().operation_label);
}

// The status badge is a coloured box around its text.
std::string badge_text(const Element& card) {
  // A badge with no child or with several yields a marker text, so the comparison fails with a
  // readable message.
  const Element* badge = card.find("job-status");
  return badge && badge->children.size() == 1 ? badge->children.front().content : std::string("(no badge)");
}

// Covers finished jobs first, then the archive line, then the running card. All parts share one
// loop, so each part clears what it put into the state before the next begins.
TEST(JobCardTest, TitleBadgeAndActionsFollowTheJob) {
  moor::testing::TempDir dir;
  testing::AppLoop loop(dir / "data");
  loop.run_until_idle();
  moor::desktop::OverviewProject site;
  site.profile.id = "p1";
  site.profile.name = "Site";
  site.profile.source.kind = moor::SourceKind::Sftp;
  site.profile.source.host_key = "SHA256:x";
  // Replaces whatever the catalog supplied: "p1" can be found from here on, while "gone" stands
  // for a project that no longer exists.
  loop.state().overview->projects = {site};
  moor::UiLanguageScope english(moor::kUiEnglish);

  struct Case {
    const char* name;
    std::string kind, status;
    std::optional<std::string> project;
    const char* title;
    const char* badge;
    Look badge_look;
    bool log, retry, hide;
  };
  // The rows pin these rules: the title is the project's name, or the kind when no project is
  // found. Retry needs a failed or interrupted backup whose project still exists. Hide also covers
  // a stopped job, even without its project. The verification has no log button. "Failed" with a
  // capital is an unknown status, so it falls back to the neutral "Logged" badge and offers no
  // retry.
  for (const Case& c :
       {Case{"stopped, project gone", "backup", "stopped", "gone", "Backup", "Stopped", Look::BadgeWarning, true,
             false, true},
        Case{"failed backup", "backup", "failed", "p1", "Site", "Error", Look::BadgeDanger, true, true, true},
        Case{"verify of a project", "verify", "completed", "p1", "Archive verification · Site", "Done",
             Look::BadgeSuccess, false, false, false},
        Case{"completed backup", "backup", "completed", "p1", "Site", "Done", Look::BadgeSuccess, true, false, false},
        Case{"interrupted backup", "backup", "interrupted", "p1", "Site", "Interrupted", Look::BadgeWarning, true,
             true, true},
        Case{"acknowledged", "backup", "acknowledged", std::nullopt, "Backup", "Logged", Look::BadgePanel, true,
             false, false},
        Case{"unknown status", "backup", "Failed", "p1", "Site", "Logged", Look::BadgePanel, true, false, false}}) {
    SCOPED_TRACE(c.name);
    moor::Job job;
    job.id = "j";
    job.kind = moor::StoredKind<moor::JobKind>::parse(c.kind);
    job.status = moor::StoredKind<moor::JobStatus>::parse(c.status);
    job.profile_id = c.project;
    const Element card = view_job_card(loop.state(), job, std::nullopt, false);
    EXPECT_TRUE(card.find_content(c.title));
    EXPECT_EQ(badge_text(card), c.badge);
    EXPECT_EQ(card.find("job-status")->look, c.badge_look);
    EXPECT_EQ(card.find("job-log-j") != nullptr, c.log);
    EXPECT_EQ(card.find("retry-job-j") != nullptr, c.retry);
    EXPECT_EQ(card.find("hide-job-j") != nullptr, c.hide);
  }

  // A job's archive reads as the archive's one-line summary, with its size
  // and its partial, skipped and database marks.
  {
    // The archive belongs to the job because both have the id "j"; renaming the job to "other"
    // below is enough to lose the line.
    moor::Snapshot archive;
    archive.id = "j";
    archive.profile_id = "p1";
    archive.created_at = 1700000000;
    archive.bytes = 1536;
    archive.file_count = 12;
    archive.excluded = 3;
    archive.web = moor::WebSummary{10, 2, true, "index.html"};
    archive.database = moor::DatabaseSummary{};
    archive.database->name = "shop";
    loop.state().overview->archives = {archive};
    moor::Job job;
    job.id = "j";
    job.kind = moor::JobKind::Backup;
    job.status = moor::JobStatus::Completed;
    job.profile_id = "p1";
    const Element card = view_job_card(loop.state(), job, std::nullopt, false);
    ASSERT_TRUE(card.find("job-archive"));
    EXPECT_EQ(card.find("job-archive")->content,
              "1.5 KiB · file count 12 · partial backup · skipped 3 · database shop");
    job.id = "other";
    EXPECT_FALSE(view_job_card(loop.state(), job, std::nullopt, false).find("job-archive"))
        << "no line without the job's archive";
    loop.state().overview->archives.clear();
  }

  // The running card: Stop turns its badge into "Stopping" while the job
  // still reports "running"; a progress with a total draws its bar.
  loop.state().running_job = RunningJob{moor::CancelToken::create(), nullptr};
  // The status stays Running through all three cards below; only the cancel token and the progress
  // record change.
  moor::Job running;
  running.id = "r";
  running.kind = moor::JobKind::Backup;
  running.status = moor::JobStatus::Running;
  moor::desktop::JobProgress progress;
  progress.phase = "Listing files";
  progress.unit = "files";
  progress.current = 3;
  progress.total = 10;
  // With 3 of 10 files the text reads "3 / 10" and the bar stands at 3 / 10 = 0.3.
  Element card = view_job_card(loop.state(), running, progress, true);
  EXPECT_EQ(badge_text(card), "Running");
  EXPECT_EQ(card.find("job-status")->look, Look::BadgeAccent);
  EXPECT_EQ(card.find("job-progress")->content, "Listing files · 3 / 10");
  EXPECT_FLOAT_EQ(card.find("job-progress-bar")->progress, 0.3F);
  // Only the token in the state is touched. The card has to be built again to show it, since an
  // element tree is a snapshot of the state.
  loop.state().running_job->token->request_cancel();
  card = view_job_card(loop.state(), running, progress, true);
  EXPECT_EQ(badge_text(card), "Stopping");
  EXPECT_EQ(card.find("job-status")->look, Look::BadgeWarning);
  // The same 10 now means an upper limit, not an expected total, so 3 / 10 would be a false
  // fraction: the text changes its wording and the bar goes.
  progress.total_is_limit = true;
  card = view_job_card(loop.state(), running, progress, true);
  EXPECT_EQ(card.find("job-progress")->content, "Listing files · 3 of the 10 limit");
  EXPECT_FALSE(card.find("job-progress-bar")) << "a limit is no progress";
  loop.state().running_job.reset();
}

}  // namespace
}  // namespace quillmoor

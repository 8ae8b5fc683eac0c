/*
 * Builds the Tasks screen and the log of a single job, and supplies the duration, time and event
 * texts they use. The list puts the running job first with its live progress, then the overview's
 * other jobs, and each goes through view_job_card, which combines a badge, the times, progress,
 * error, archive and buttons. The log view joins the stored entries with event_summary_text, which
 * also serves the last event of a running job. Formatting depends on the current interface
 * language and the local time zone, and unfinished jobs are measured against the clock, so a card
 * is accurate only for the moment it was built.
 */
#include <ctime>

#include "moor-core/source/source_kinds.h"
#include "moor-core/texts/app_texts.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-core/texts/job_texts.h"
#include "moor-core/texts/project_texts.h"
#include "moor-core/texts/stored_text_table.h"
#include "quillmoor/app/gui_catalog.h"
#include "quillmoor/app/project_labels.h"
#include "quillmoor/app/subscription.h"
#include "quillmoor/app/views.h"
#include "quillmoor/app/views_project.h"

// The Tasks screen: one card per job of the overview and the running job,
// and the log of one job. Texts stored by earlier runs pass through
// localize_text; no id or status code is shown as it is stored.
namespace quillmoor {
namespace {

// The text pointer is not owned: it must refer to a TextPair that outlives the badge, as the
// constants in moor::texts do. Its language is chosen only when str() is called.
struct Badge {
  const moor::TextPair* text;
  Tone tone;
  Look look;
};

// A job keeps the Running status while it winds down, so the stopping flag is what separates
// "stopping" from "running"; the flag is ignored for other statuses. There is no default label, so
// a compiler that warns about switches can point out a newly added status.
Badge status_badge(moor::JobStatus status, bool stopping) {
  switch (status) {
    case moor::JobStatus::Failed: return {&moor::texts::kError, Tone::Danger, Look::BadgeDanger};
    case moor::JobStatus::Completed: return {&moor::texts::kDone, Tone::Success, Look::BadgeSuccess};
    case moor::JobStatus::Running:
      return stopping ? Badge{&moor::texts::kStopping, Tone::Warning, Look::BadgeWarning}
                      : Badge{&moor::texts::kRunning, Tone::AccentStrong, Look::BadgeAccent};
    case moor::JobStatus::Stopped: return {&moor::texts::kStopped, Tone::Warning, Look::BadgeWarning};
    case moor::JobStatus::Interrupted: return {&moor::texts::kInterrupted, Tone::Warning, Look::BadgeWarning};
    case moor::JobStatus::Acknowledged:
    case moor::JobStatus::Unknown: break;
  }
  // Acknowledged and unknown statuses get this neutral badge, so a status that was not recognised
  // is not presented as a success or a failure.
  return {&moor::texts::kLogged, Tone::Muted, Look::BadgePanel};
}

const moor::TextPair& kind_label(moor::JobKind kind) {
  switch (kind) {
    case moor::JobKind::Verify: return moor::texts::kArchiveVerification;
    case moor::JobKind::Restore: return moor::texts::kArchiveRestore;
    case moor::JobKind::Backup:
    case moor::JobKind::Unknown: break;
  }
  // An unknown kind is labelled as a backup.
  return moor::texts::kBackup;
}

// A backup in a project named "shop" is titled "shop", while other kinds put their label in front,
// as in label · shop. When the job has no project id, or the project is no longer in the overview,
// the label stands alone.
std::string job_title(const AppState& state, const moor::Job& job) {
  const moor::Profile* project =
      state.overview && job.profile_id ? find_overview_project(*state.overview, *job.profile_id) : nullptr;
  if (!project) return kind_label(job.kind).str();
  if (job.kind == moor::JobKind::Backup) return project->name;
  return kind_label(job.kind).str() + " · " + project->name;
}

// A total of 0 means that the total is not known, so only the current amount appears. With a unit
// other than "bytes", 3 of 10 gives "3 / 10"; a total that is merely a limit gets its own wording,
// since the job may end well below it.
std::string amount_text(const moor::desktop::JobProgress& progress) {
  auto count = [&](std::uint64_t n) { return progress.unit == "bytes" ? format_bytes(n) : std::to_string(n); };
  if (progress.total == 0) return count(progress.current);
  if (progress.total_is_limit)
    return moor::format_text(moor::texts::kAmountOfTotalLimit,
                             {{"amount", count(progress.current)}, {"total", count(progress.total)}});
  return count(progress.current) + " / " + count(progress.total);
}

std::vector<Element> progress_lines(const moor::desktop::JobProgress& progress) {
  std::vector<Element> lines;
  lines.push_back(text(std::string(moor::localize_text(progress.phase)) + " · " + amount_text(progress))
                      .with_id("job-progress")
                      .with_size(14));
  // A bar needs a known final amount. A zero total would divide by zero, and a limit would give a
  // misleading share.
  if (progress.total != 0 && !progress.total_is_limit) {
    const double ratio = static_cast<double>(progress.current) / static_cast<double>(progress.total);
    // Caps the share at 1 because current may pass the total: 12 of 10 would give 1.2.
    lines.push_back(progress_bar(static_cast<float>(ratio > 1 ? 1 : ratio))
                        .with_id("job-progress-bar")
                        .fixed_height(6)
                        .fill_width());
  }
  if (progress.event)
    lines.push_back(text(event_summary_text(*progress.event))
                        .with_face(Face::Mono)
                        .with_size(11)
                        .with_tone(Tone::Muted)
                        .wrapped());
  return lines;
}

// The archive may be null, in which case its button is left out. The running flag concerns this
// card's job, whereas state.running_job tells whether any job is active; Retry depends on the
// latter.
std::vector<Element> job_actions(const AppState& state, const moor::Job& job, const moor::Snapshot* archive,
                                 bool running) {
  const bool ready = may_act(state);
  std::vector<Element> actions;
  if (running) actions.push_back(view_stop_button(state).with_id("stop-backup"));
  if (job.kind == moor::JobKind::Backup)
    actions.push_back(
        action_button(moor::texts::kLog.str(), ready ? std::optional<Message>(msg::OpenJobLog{job.id}) : std::nullopt)
            .with_id("job-log-" + job.id));
  if (archive)
    actions.push_back(action_button(moor::texts::kShowInFileExplorer.str(),
                                    ready ? std::optional<Message>(msg::ShowInExplorer{archive->id}) : std::nullopt)
                          .with_id("show-archive-" + job.id));
  // Retry and Hide appear only for a job that ended badly. Retry also needs a backup whose project
  // is still in the overview, while Hide does not.
  if (moor::job_ended_badly(job.status)) {
    const moor::Profile* project =
        state.overview && job.profile_id ? find_overview_project(*state.overview, *job.profile_id) : nullptr;
    if (job.kind == moor::JobKind::Backup && project) {
      std::optional<Message> retry;
      // Retry stays visible but disabled while another job runs, or when the window may not use
      // this kind of source.
      if (ready && !state.running_job && moor::source::source_kind_row(project->source.kind).window_may_use)
        retry = msg::RequestBackup{project->id};
      actions.push_back(action_button(moor::texts::kRetry.str(), std::move(retry), ButtonColours::Primary)
                            .with_id("retry-job-" + job.id));
    }
    actions.push_back(
        action_button(moor::texts::kHide.str(), ready ? std::optional<Message>(msg::HideJob{job.id}) : std::nullopt)
            .with_id("hide-job-" + job.id));
  }
  return actions;
}

}  // namespace

// Shows at most two units and cuts off the rest: 59 stays in seconds, 125 becomes 2 and 5, and
// 3725 becomes 1 hour and 2 minutes with the last 5 seconds dropped.
std::string format_duration(std::uint64_t seconds) {
  if (seconds < 60) return moor::format_text(moor::texts::kDurationSeconds, {{"seconds", std::to_string(seconds)}});
  if (seconds < 3600)
    return moor::format_text(moor::texts::kDurationMinutesSeconds,
                             {std::to_string(seconds / 60), std::to_string(seconds % 60)});
  return moor::format_text(moor::texts::kDurationHoursMinutes,
                           {std::to_string(seconds / 3600), std::to_string(seconds % 3600 / 60)});
}

// Gives local time, or a dash for anything that cannot be shown: a negative value, one above
// kLast, or a failed conversion. Zero is accepted as a valid time.
std::string format_timestamp(std::int64_t unix_seconds) {
  constexpr std::int64_t kLast = 185480451503999;
  const std::string dash = "\u2014";
  if (unix_seconds < 0 || unix_seconds > kLast) return dash;
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  if (!localtime_r(&t, &local)) return dash;
  char buffer[64];
  const std::size_t n = moor::current_ui_language() == moor::kUiRussian
                            ? std::strftime(buffer, sizeof buffer, "%d.%m.%Y, %H:%M", &local)
                            : std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M", &local);
  // strftime returns 0 when the result does not fit, and the buffer's contents are then
  // unspecified, so it must not be read.
  return n == 0 ? dash : std::string(buffer, n);
}

// Recognised statuses are translated, and the rest fall through to the text they were stored with.
// The stored text survives an unknown value, which allows the comparison with the job status name
// below.
std::string status_word(const moor::StoredKind<moor::EventStatus>& status) {
  switch (status.value()) {
    case moor::EventStatus::Started:
    case moor::EventStatus::Progress: return moor::texts::kRunningStatus.str();
    case moor::EventStatus::Stopped: return moor::texts::kStoppedStatus.str();
    case moor::EventStatus::Failed: return moor::texts::kFailedStatus.str();
    case moor::EventStatus::Skipped: return moor::texts::kSkippedStatus.str();
    case moor::EventStatus::Completed: return moor::texts::kDoneStatus.str();
    case moor::EventStatus::Warning:
    case moor::EventStatus::Retry: break;
    case moor::EventStatus::Unknown:
      // A line that carries a job's "running" reads like a started event.
      if (status.text() == moor::kind_name(moor::JobStatus::Running)) return moor::texts::kRunningStatus.str();
      break;
  }
  return std::string(status.text());
}

std::string event_summary_text(const moor::Event& event) {
  std::string line = std::string(moor::localize_text(event.phase)) + " · " + status_word(event.status);
  if (!event.path.empty()) line += " · " + event.path;
  // With a total, both amounts appear even when no bytes are done yet; without one, a zero amount
  // is left out.
  if (event.total)
    line += " · " + format_bytes(event.bytes) + " / " + format_bytes(*event.total);
  else if (event.bytes != 0)
    line += " · " + format_bytes(event.bytes);
  // A zero count means there is no series to number, so the index is not shown either.
  if (event.count != 0) line += " · " + std::to_string(event.index) + " / " + std::to_string(event.count);
  if (event.elapsed_ms != 0) {
    // Integer division keeps one decimal and cuts instead of rounding: 1250 ms gives 1 and 250 /
    // 100 = 2, so "1.2", and 50 ms gives "0.0".
    const std::string seconds =
        std::to_string(event.elapsed_ms / 1000) + "." + std::to_string(event.elapsed_ms % 1000 / 100);
    line += " " + moor::format_text(moor::texts::kElapsedSecondsSuffix, {seconds});
  }
  if (!event.reason.empty()) line += " · " + std::string(moor::localize_text(event.reason));
  return line;
}

Element view_job_card(const AppState& state, const moor::Job& job,
                      const std::optional<moor::desktop::JobProgress>& progress, bool running) {
  // Checks the job and its token before asking about cancellation, since either may be absent.
  // Cards built with running set to false do not read as stopping, even if another job is being
  // cancelled.
  const bool stopping =
      running && state.running_job && state.running_job->token && state.running_job->token->is_cancelled();
  const Badge badge = status_badge(job.status, stopping);
  std::vector<Element> lines;
  lines.push_back(row({text(job_title(state, job)).with_face(Face::InterBold).with_size(16),
                       view_badge(badge.text->str(), badge.look, badge.tone).with_id("job-status")})
                      .with_spacing(12)
                      .centered());
  // A job without a finish time is measured up to now, so its duration grows only when the card is
  // built again.
  const std::uint64_t end = job.finished_at ? *job.finished_at : static_cast<std::uint64_t>(std::time(nullptr));
  // Both times are unsigned, so a start later than the end, as after the clock was set back, would
  // wrap to a huge number. It is shown as 0 seconds instead.
  lines.push_back(text(format_timestamp(static_cast<std::int64_t>(job.started_at)) + " · " +
                       format_duration(end > job.started_at ? end - job.started_at : 0))
                      .with_size(12)
                      .with_tone(Tone::Muted));
  if (progress)
    for (Element& e : progress_lines(*progress)) lines.push_back(std::move(e));
  if (job.error)
    lines.push_back(text(std::string(moor::localize_text(*job.error)))
                        .with_id("job-error")
                        .with_size(13)
                        .with_tone(badge.tone)
                        .wrapped());
  // The lookup by job id relies on an archive sharing its id with the job that made it.
  const moor::Snapshot* archive = find_snapshot(state, job.id);
  if (archive)
    lines.push_back(text(archive_summary_text(*archive)).with_id("job-archive").with_size(13).with_tone(Tone::Muted));
  lines.push_back(row(job_actions(state, job, archive, running)).with_spacing(8));
  return card(column(std::move(lines)).with_spacing(9)).with_id((running ? "running-job-" : "job-") + job.id);
}

Element view_task_list(const AppState& state) {
  std::vector<Element> cards;
  // The view can be empty although a job is set; the branch below then shows a preparing card, so
  // the job can be stopped even at that stage.
  std::optional<RunningJobView> running = running_job_view(state.running_job);
  if (running) {
    cards.push_back(view_job_card(state, running->job, running->progress, true).with_id("running-job"));
  } else if (state.running_job) {
    cards.push_back(card(row({text(moor::texts::kPreparingJobEllipsis.str()).with_size(14),
                              view_stop_button(state).with_id("stop-backup")})
                             .with_spacing(10)
                             .centered())
                        .with_id("running-job"));
  }
  // Skips the running job if the overview lists it too, as it already has a card with live
  // progress above.
  if (state.overview)
    for (const moor::Job& job : state.overview->jobs)
      if (!running || job.id != running->job.id) cards.push_back(view_job_card(state, job, std::nullopt, false));
  if (cards.empty())
    return view_empty_state(moor::texts::kNoTasksYet.str(), moor::texts::kStartBackupFromProjectList.str());
  return column(std::move(cards)).with_spacing(12).fill_width();
}

// Needs job_log to be set, since it is dereferenced at once.
Element view_job_log(const AppState& state) {
  const JobLogView& log = *state.job_log;
  std::vector<Element> items;
  items.push_back(text(moor::texts::kJobLog.str()).with_face(Face::InterBold).with_size(18));
  items.push_back(text(display_path(log.tail.path)).with_face(Face::Mono).with_size(11).with_tone(Tone::Muted));
  std::vector<Element> actions;
  // Going back has no readiness condition, unlike the export, so the log can be closed while other
  // actions are blocked.
  actions.push_back(action_button(moor::texts::kBackToTasks.str(), msg::CloseJobLog{}).with_id("close-job-log"));
  std::optional<Message> export_log;
  if (may_act(state)) export_log = msg::OpenFileDialog{FileDialogRequest::of(FileDialogKind::LogExport, log.job_id)};
  actions.push_back(action_button(moor::texts::kExportLog.str(), std::move(export_log), ButtonColours::Primary)
                        .with_id("export-job-log"));
  std::optional<RunningJobView> running = running_job_view(state.running_job);
  // The running job may be a different one from the log on show, and a stop button here would then
  // cancel the wrong job.
  if (running && running->job.id == log.job_id) actions.push_back(view_stop_button(state).with_id("stop-backup"));
  items.push_back(row(std::move(actions)).with_spacing(8));
  std::vector<Element> entries;
  // Walks backwards, so the last stored entry comes out on top.
  for (auto it = log.tail.entries.rbegin(); it != log.tail.entries.rend(); ++it) {
    std::string time;
    const std::time_t t = static_cast<std::time_t>(it->time);
    std::tm local{};
    char buffer[16];
    // The time takes 8 characters and a terminator, which fits the 16-byte buffer. If the
    // conversion fails the time stays empty and the entry is still listed.
    if (localtime_r(&t, &local)) time.assign(buffer, std::strftime(buffer, sizeof buffer, "%H:%M:%S", &local));
    entries.push_back(horizontal_rule());
    entries.push_back(text(time + " · " + event_summary_text(it->event)).with_size(12).wrapped().fill_width());
  }
  if (entries.empty())
    items.push_back(text(moor::texts::kThisJobHasNoLogEntriesYet.str()).with_size(13).with_tone(Tone::Muted));
  else
    items.push_back(column(std::move(entries)).with_id("job-log-entries").with_spacing(6).fill_width());
  return card(column(std::move(items)).with_spacing(10)).with_id("job-log");
}

}  // namespace quillmoor

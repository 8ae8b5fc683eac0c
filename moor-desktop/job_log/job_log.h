#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "moor-core/base/mutex.h"
#include "moor-core/base/result.h"
#include "moor-core/platform/file_system.h"
#include "moor-core/records/event.h"
#include "moor-core/records/job.h"

namespace moor::desktop {

// How much of a log the log view reads: the last 512 KiB, at most 200 lines.
inline constexpr std::uint64_t kJobLogTailBytes = 524288;
inline constexpr std::size_t kJobLogTailEntries = 200;

// The file of a job's log: `<logs folder>/<job id>.jsonl`, the id text
// unchanged. Failure: the UUID reader's error when the id is not a UUID (a
// log name never comes from anything else). Any thread.
[[nodiscard]] Result<std::filesystem::path> job_log_path(const std::filesystem::path& logs_folder,
                                                         std::string_view job_id);

// What the log view shows: the log file's path and its last entries.
struct LogTail {
  std::string path;            // the file's path as text (UTF-8 as the system gives it)
  std::vector<Entry> entries;  // oldest first, at most kJobLogTailEntries
};

// The log of one job: one JSON line per event, appended to the job's file.
//
// Lines are numbered from 1 by a counter that starts at 0 when the log is
// opened; numbering and writing happen under the log's lock, so the lines of
// one log are consecutive in the file. Each line goes to the file with one
// append. A job-level event that ends the job ("failed", "stopped" or
// "completed") is also flushed to the disk.
//
// Logging never fails the job: a line that cannot be written (full disk, a
// text that is not UTF-8) is given up and its error is kept as the log's last
// error. A line cut short by a failed write is closed off by the next line,
// so one failure costs only its own line.
//
// Threads: shared (std::shared_ptr) between the job's thread and its sinks;
// every member may be called from any thread.
class JobLog {
 public:
  // Creates the job's log file, new and 0600, in `logs_folder`, which is
  // created 0700 when missing and must not be a symbolic link. Failure: the
  // UUID reader's error for a job id that is not a UUID; "Choose a working
  // folder that is not a symbolic link"; AlreadyExists when the job's log
  // file is there already (a log is never written by two jobs); the system
  // error of the folder or the file. The caller reports it as it sees fit.
  // The file is created, written and flushed through `file_system`, which
  // must outlive the log.
  [[nodiscard]] static Result<std::shared_ptr<JobLog>> open(
      const std::filesystem::path& logs_folder, std::string_view job_id,
      platform::FileSystem& file_system = platform::posix_file_system());

  JobLog(const JobLog&) = delete;
  JobLog& operator=(const JobLog&) = delete;

  // Numbers, stamps and appends one event; returns the entry as numbered,
  // also when it could not be written.
  Entry append(const Event& event);

  // The text of the last failed write or flush, in the language of the
  // thread that appended: "Could not save the log (<cause chain>)" /
  // "Не удалось сохранить журнал: <cause chain>". None while every write
  // succeeded.
  [[nodiscard]] std::optional<std::string> last_error() const;

  [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

 private:
  JobLog(std::filesystem::path path, std::unique_ptr<platform::WritableFile> file);
  // Appends the line (after a line feed when the previous line was torn).
  Result<void> write_line(std::string_view line, bool flush) REQUIRES(m_mutex);

  const std::filesystem::path m_path;
  mutable Mutex m_mutex;
  std::unique_ptr<platform::WritableFile> m_file GUARDED_BY(m_mutex);
  std::uint64_t m_sequence GUARDED_BY(m_mutex) = 0;
  bool m_torn GUARDED_BY(m_mutex) = false;  // the file ends inside a line
  std::optional<std::string> m_last_error GUARDED_BY(m_mutex);
};

// Appends `event` to the job's log (see JobLog::append).
Entry append_job_log_line(JobLog& log, const Event& event);

// Appends a job-level event: phase "Job" / "Задание" by the calling thread's
// interface language, empty path, zero counters, no total, the status word
// and the message as its reason.
Entry append_job_event(JobLog& log, EventStatus status, std::string message);

// The log view's read: at most the last 200 entries of the job's log, in file
// order, with the file's path. Only the last 512 KiB are read; when the file
// is longer, the text up to and including the first line feed of that window
// is dropped (it may be the end of a line). Lines that do not read as entries
// (a torn line, an empty line, another form) are left out without a message.
// A job without a log file (not a backup, or not started) has no entries.
// Failure: the UUID reader's error; the system error of opening (other than
// a missing file) or reading the file. Any thread.
[[nodiscard]] Result<LogTail> read_job_log_tail(const std::filesystem::path& logs_folder, std::string_view job_id);

// One log line as an entry, or none when it is not one (white space around
// the JSON text is allowed, anything else after it is not).
[[nodiscard]] std::optional<Entry> parse_log_line(std::string_view line);

// The log export: copies the job's log to `destination` through a new ".tmp"
// file in the destination's folder, flushed and then renamed over it, so the
// destination is either the whole copy or left as it was. Failure: the UUID
// reader's error; "Choose an absolute path for the log" for a relative
// destination; "This is the original log" when the destination resolves to
// the log itself; "Choose a folder for the log" for a path without a parent;
// the system error (NotFound for a job without a log). Any thread; the log
// may be appended to meanwhile (the copy has what was there when it read).
[[nodiscard]] Result<void> copy_job_log(const std::filesystem::path& logs_folder, std::string_view job_id,
                                        const std::filesystem::path& destination);

// The folder of the job logs in a data folder: `<data folder>/logs`.
[[nodiscard]] std::filesystem::path job_logs_folder(const std::filesystem::path& data_folder);
// The window's log read and export by data folder: read_job_log_tail and
// copy_job_log in job_logs_folder(data_folder), with their failures.
[[nodiscard]] Result<LogTail> read_job_log(const std::filesystem::path& data_folder, std::string_view job_id);
[[nodiscard]] Result<void> export_job_log(const std::filesystem::path& data_folder, std::string_view job_id,
                                          const std::filesystem::path& destination);

}  // namespace moor::desktop

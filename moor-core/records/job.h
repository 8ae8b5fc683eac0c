#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/json/record.h"
#include "moor-core/records/event.h"
#include "moor-core/records/stored_kind.h"

namespace moor {

// What a job does. A stored job of any other kind reads as Unknown and is
// written back as read.
enum class JobKind : std::uint8_t { Backup, Verify, Restore, Unknown };

constexpr auto kind_names(JobKind) {
  return std::array<std::pair<JobKind, std::string_view>, 3>{
      {{JobKind::Backup, "backup"}, {JobKind::Verify, "verify"}, {JobKind::Restore, "restore"}}};
}

// Where a job stands. A job is created Running; it ends Completed, Failed or
// Stopped; the start-up recovery turns a job it finds still running into
// Interrupted; the user dismisses a stopped, failed or interrupted job as
// Acknowledged, which the catalog's job list leaves out. A stored job of any
// other status reads as Unknown and is written back as read.
enum class JobStatus : std::uint8_t { Running, Completed, Failed, Stopped, Interrupted, Acknowledged, Unknown };

constexpr auto kind_names(JobStatus) {
  return std::array<std::pair<JobStatus, std::string_view>, 6>{{{JobStatus::Running, "running"},
                                                                {JobStatus::Completed, "completed"},
                                                                {JobStatus::Failed, "failed"},
                                                                {JobStatus::Stopped, "stopped"},
                                                                {JobStatus::Interrupted, "interrupted"},
                                                                {JobStatus::Acknowledged, "acknowledged"}}};
}

// Whether a job ended without success: stopped, failed or interrupted. Such a
// job may be retried, or dismissed as Acknowledged.
constexpr bool job_ended_badly(JobStatus status) {
  switch (status) {
    case JobStatus::Failed:
    case JobStatus::Stopped:
    case JobStatus::Interrupted: return true;
    case JobStatus::Running:
    case JobStatus::Completed:
    case JobStatus::Acknowledged:
    case JobStatus::Unknown: return false;
  }
  return false;
}

// The catalog's record of one backup, verify or restore run: the `json` of
// the job's row. The catalog's queries read `$.kind`, `$.status`,
// `$.profile_id` and `$.incremental_base` inside the stored document, so the
// key names belong to the catalog schema as well.
//
// JSON form: keys in the order below. The optional keys read null or a
// missing key as absent and are written as null, except `incremental_base`,
// which is left out when absent (the catalog later sets it in place, as the
// last member). No key has a default: the array form needs all ten elements.
// `kind` and `status` take any text on reading.
struct Job {
  std::string id;  // random v4 UUID text; not checked on reading
  StoredKind<JobKind> kind;
  std::optional<std::string> profile_id;      // none for a job of no project
  std::optional<std::string> restore_parent;  // the folder a restore writes into
  StoredKind<JobStatus> status;
  std::uint64_t started_at = 0;              // Unix seconds; 0 before 1970
  std::optional<std::uint64_t> finished_at;  // Unix seconds
  std::optional<std::string> error;          // text of a job that ended without success
  std::optional<std::filesystem::path> archive_dir;
  std::optional<std::string> incremental_base;  // id of the base archive

  friend bool operator==(const Job&, const Job&) = default;

  static constexpr auto json_record() {
    using namespace json;
    return record<Job>("Job", field("id", &Job::id), field("kind", &Job::kind), field("profile_id", &Job::profile_id),
                       field("restore_parent", &Job::restore_parent), field("status", &Job::status),
                       field("started_at", &Job::started_at), field("finished_at", &Job::finished_at),
                       field("error", &Job::error), field("archive_dir", &Job::archive_dir),
                       field("incremental_base", &Job::incremental_base).omit_if_absent());
  }
};

// One line of a job's log: an event with the line's number in its log (from
// 1) and the Unix second it was written. All three keys are required.
struct Entry {
  std::uint64_t sequence = 0;
  std::uint64_t time = 0;
  Event event;

  friend bool operator==(const Entry&, const Entry&) = default;

  static constexpr auto json_record() {
    using namespace json;
    return record<Entry>("Entry", field("sequence", &Entry::sequence), field("time", &Entry::time),
                         field("event", &Entry::event));
  }
};

// The compact document of a job. Fails (kind Json, no position) with "path
// contains invalid UTF-8 characters" when `archive_dir` is not UTF-8, or with
// "text contains invalid UTF-8 characters" for another text; nothing is
// written then. Any thread.
[[nodiscard]] Result<std::string> encode_job(const Job& job);
// One whole document to a Job. Failure: the reader's error (kind Json), whose
// text is the JsonError text with its position.
[[nodiscard]] Result<Job> decode_job(std::string_view document);

// The compact line of a log entry followed by one line feed. Fails like
// encode_job for a text that is not UTF-8.
[[nodiscard]] Result<std::string> encode_log_line(const Entry& entry);
// One line without its line feed (a trailing carriage return is white space).
[[nodiscard]] Result<Entry> decode_log_entry(std::string_view line);

}  // namespace moor

#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/records/job.h"
#include "moor-core/records/snapshot.h"
#include "moor-desktop/catalog/sqlite_connection.h"

namespace moor::desktop {

class DesktopCatalog;

// How many jobs the recent-jobs list holds at most.
inline constexpr std::size_t kRecentJobsLimit = 50;

// The thread's wall clock (wall_now()) in whole Unix seconds; 0 before 1970.
[[nodiscard]] std::uint64_t unix_seconds_now();

// A new "running" job with a fresh random id, started now, with no end, no
// error and no incremental base. Writes nothing.
[[nodiscard]] Job new_job(JobKind kind, std::optional<std::string> profile_id,
                          std::optional<std::string> restore_parent,
                          std::optional<std::filesystem::path> archive_dir);

// Inserts the job's row, or replaces the document of the row with its id
// (which keeps its place in the row order). Caller holds the catalog
// connection. Failure: "path contains invalid UTF-8 characters" (kind Json)
// when archive_dir is not UTF-8, nothing written; the Database error.
[[nodiscard]] Result<void> save_job(sql::Connection& db, const Job& job);

// `work/<id>` in the data folder, the id in its canonical lower-case form.
// Failure: the UUID parser's error (kind InvalidInput) for an id that is not
// a UUID.
[[nodiscard]] Result<std::filesystem::path> job_work_folder(const std::filesystem::path& data_folder,
                                                            std::string_view job_id);

// Removes the job's folder in `work` of the data folder (a folder with
// everything in it, anything else as a file; links are removed, never
// followed): true when something was removed, false when nothing was there.
// Failures: "A symbolic link replaced the working folder" when `work` is a
// link (nothing removed); the UUID error of an id that is not one; system
// errors. Blocking; any thread; needs no catalog lock.
[[nodiscard]] Result<bool> remove_job_work_folder(const std::filesystem::path& data_folder, std::string_view job_id);

// Stores a job and creates its work folder: checks 1 MiB (plus the reserve)
// of free space on the data folder's volume (its error: nothing written),
// saves the row, computes the work folder (an id that is not a UUID fails
// after the row was saved, no folder made) and creates it as a real folder.
// When the folder cannot be made or is a symbolic link, the row is finished
// "failed" with that text, the path is removed again by
// remove_job_work_folder (its own failure ignored) and the folder's error
// returned. Caller holds the catalog connection.
[[nodiscard]] Result<void> start_job_record(sql::Connection& db, const std::filesystem::path& data_folder,
                                            const Job& job);

// new_job(JobKind::Backup, profile_id, none, archive_dir) and start_job_record;
// returns the job. Failure: that of start_job_record.
[[nodiscard]] Result<Job> begin_backup_job(sql::Connection& db, const std::filesystem::path& data_folder,
                                           std::optional<std::string> profile_id,
                                           const std::filesystem::path& archive_dir);

// Saves the job ended now: "failed" with the error text when one is given,
// else "completed" without an error. Returns the saved copy. Caller holds the
// catalog connection. Failure: that of save_job.
[[nodiscard]] Result<Job> finish_job(sql::Connection& db, const Job& job, std::optional<std::string> error);
// Saves the job "stopped" now, without an error; returns the saved copy.
[[nodiscard]] Result<Job> mark_job_stopped(sql::Connection& db, const Job& job);

// Records the base archive of a backup that became incremental inside the
// stored document ("UPDATE jobs SET json=json_set(json,'$.incremental_base',
// ?2) WHERE id=?1"), so the key stands last, where the job writer puts it. A
// missing row changes nothing. Caller holds the catalog connection. Failure:
// the Database error.
[[nodiscard]] Result<void> set_job_incremental_base(sql::Connection& db, std::string_view job_id,
                                                    std::string_view base_id);

// Stores the snapshot's row (insert or replace by id) and the job
// "completed" now, in one transaction: either both are written or neither.
// Returns the completed job. Caller holds the catalog connection. Failure:
// the first error (a snapshot document that does not encode, a created_at
// above the signed 64-bit range, the job's encoding, the Database error); the
// transaction is rolled back and the job row stays as it was.
[[nodiscard]] Result<Job> record_completed_snapshot(sql::Connection& db, const Job& job, const Snapshot& snapshot);

// The newest jobs (by first insertion) that are not "acknowledged" and whose
// project still has a row (jobs of no project included), at most 50, newest
// first. Caller holds the catalog connection. Failure: the Database error; a
// document that does not decode fails the whole list.
[[nodiscard]] Result<std::vector<Job>> list_recent_jobs(sql::Connection& db);

// Marks a "stopped", "failed" or "interrupted" job "acknowledged", locking
// the catalog's connection itself. Failures, in the thread's language: the
// poisoned-lock text; the Database error of a missing row or of the write;
// the decoding error of its document; "The job is still running or has
// already completed" for any other status (nothing written). Any thread.
[[nodiscard]] Result<void> acknowledge_job(DesktopCatalog& catalog, std::string_view job_id);

// Whether the listed jobs show this job as "running": the catalog overview
// passes on the running operation's progress only then, so a screen never
// shows progress for a job that the list has as ended.
[[nodiscard]] bool job_listed_as_running(std::span<const Job> listed, std::string_view job_id);

}  // namespace moor::desktop

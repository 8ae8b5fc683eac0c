/*
 * Stores jobs as JSON documents in the `jobs` table and manages the folder a job works in under
 * `work`. A job begins as a value in memory, is saved as running before its folder is made, and is
 * later replaced by a copy with its end status and time. Whole documents are written through
 * save_job; set_job_incremental_base instead edits the stored one in place. Functions given a
 * connection run under the caller's hold on it, while acknowledge_job takes the catalog's
 * connection itself.
 */
#include "moor-desktop/catalog/job_rows.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "moor-core/base/clock.h"
#include "moor-core/json/uuid.h"
#include "moor-core/storage/free_space.h"
#include "moor-core/storage/working_folder.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-core/texts/job_texts.h"
#include "moor-desktop/catalog/desktop_catalog.h"

namespace moor::desktop {
namespace {

// The free space a job needs on the data folder's volume to be started: room
// for its row, its log's first lines and its work folder.
constexpr std::uint64_t kJobStartSpace = 1 << 20;

// An upsert and not INSERT OR REPLACE, which would delete the old row and give the new one a fresh
// rowid. The recent list sorts by rowid, so a job would jump to the top whenever its status
// changed.
constexpr std::string_view kSaveJob =
    "INSERT INTO jobs(id,json) VALUES(?1,?2) ON CONFLICT(id) DO UPDATE SET json=excluded.json";

constexpr std::string_view kSaveSnapshot =
    "INSERT INTO snapshots(id,created_at,json) VALUES(?1,?2,?3)\n"
    "ON CONFLICT(id) DO UPDATE SET created_at=excluded.created_at,json=excluded.json";

// A JSON null or a missing profile_id both extract as SQL NULL, which keeps jobs of no project.
// The limit repeats kRecentJobsLimit, so the two must change together.
constexpr std::string_view kRecentJobs =
    "SELECT j.json FROM jobs j\n"
    "WHERE json_extract(j.json,'$.status') != 'acknowledged'\n"
    "AND (json_extract(j.json,'$.profile_id') IS NULL OR EXISTS (\n"
    "SELECT 1 FROM profiles p WHERE p.id=json_extract(j.json,'$.profile_id')\n"
    "))\n"
    "ORDER BY j.rowid DESC LIMIT 50";

// Works on a copy, so the caller's job is unchanged if the save then fails. The error is replaced
// even by nothing: a failed job that is ended again as stopped loses its old text.
Job ended(const Job& job, JobStatus status, std::optional<std::string> error) {
  Job copy = job;
  copy.status = status;
  copy.error = std::move(error);
  copy.finished_at = unix_seconds_now();
  return copy;
}

Error system_error(const std::error_code& ec) { return Error::from_errno(ec.value()); }

}  // namespace

std::uint64_t unix_seconds_now() {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wall_now().time_since_epoch()).count();
  // A plain cast would turn -5 into a number near 2^64, so negative times are cut to 0 first.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

Job new_job(JobKind kind, std::optional<std::string> profile_id, std::optional<std::string> restore_parent,
            std::optional<std::filesystem::path> archive_dir) {
  Job job;
  job.id = Uuid::random().to_string();
  job.kind = kind;
  job.profile_id = std::move(profile_id);
  job.restore_parent = std::move(restore_parent);
  job.status = JobStatus::Running;
  job.started_at = unix_seconds_now();
  job.archive_dir = std::move(archive_dir);
  return job;
}

Result<void> save_job(sql::Connection& db, const Job& job) {
  // Encoding comes before the statement, so a job that cannot be encoded leaves the table
  // untouched.
  const std::string document = TRY(encode_job(job));
  TRY(db.execute(kSaveJob, job.id, document));
  return ok();
}

Result<std::filesystem::path> job_work_folder(const std::filesystem::path& data_folder, std::string_view job_id) {
  // Parsing and printing the id again keeps the path inside `work`: "../../escape" is refused
  // here, and an upper-case id leads to the same folder as its lower-case form.
  const Uuid id = TRY(Uuid::parse(job_id));
  return data_folder / "work" / id.to_string();
}

Result<bool> remove_job_work_folder(const std::filesystem::path& data_folder, std::string_view job_id) {
  const std::filesystem::path work = data_folder / "work";
  std::error_code ec;
  // Looks at `work` itself. Following a link here would let the removal below delete files in the
  // link's target.
  const auto work_status = std::filesystem::symlink_status(work, ec);
  if (ec) return system_error(ec);
  if (std::filesystem::is_symlink(work_status)) return Error(texts::kSymbolicLinkReplacedWorkingFolder);
  const std::filesystem::path folder = TRY(job_work_folder(data_folder, job_id));
  const auto status = std::filesystem::symlink_status(folder, ec);
  // An absent path may also set the error code, so the file type decides whether this is a failure
  // or simply nothing to remove.
  if (ec && status.type() != std::filesystem::file_type::not_found) return system_error(ec);
  if (status.type() == std::filesystem::file_type::not_found) return false;
  // The status was taken without following links, so a link to a directory is not a directory here
  // and goes to the plain remove, which deletes just the link.
  if (std::filesystem::is_directory(status)) {
    std::filesystem::remove_all(folder, ec);
  } else {
    std::filesystem::remove(folder, ec);
  }
  if (ec) return system_error(ec);
  return true;
}

Result<void> start_job_record(sql::Connection& db, const std::filesystem::path& data_folder, const Job& job) {
  TRY(storage::check_free_space(data_folder, kJobStartSpace));
  // The row goes in before the folder is made, so that a folder failure has a row to be recorded
  // in.
  TRY(save_job(db, job));
  const std::filesystem::path folder = TRY(job_work_folder(data_folder, job.id));
  Result<void> made = storage::ensure_not_symlink(folder);
  if (!made) {
    // The row tells the user why the job never ran; the first failure is
    // what the caller reports, whatever happens to this write.
    (void)finish_job(db, job, made.error().text());
    // Its own failure is ignored: the start-up recovery cleans up later.
    (void)remove_job_work_folder(data_folder, job.id);
    return made;
  }
  return ok();
}

Result<Job> begin_backup_job(sql::Connection& db, const std::filesystem::path& data_folder,
                             std::optional<std::string> profile_id, const std::filesystem::path& archive_dir) {
  Job job = new_job(JobKind::Backup, std::move(profile_id), std::nullopt, archive_dir);
  TRY(start_job_record(db, data_folder, job));
  return job;
}

Result<Job> finish_job(sql::Connection& db, const Job& job, std::optional<std::string> error) {
  // The presence of a text decides, not its content: an empty string still means failed.
  const JobStatus status = error ? JobStatus::Failed : JobStatus::Completed;
  Job done = ended(job, status, std::move(error));
  TRY(save_job(db, done));
  return done;
}

Result<Job> mark_job_stopped(sql::Connection& db, const Job& job) {
  Job stopped = ended(job, JobStatus::Stopped, std::nullopt);
  TRY(save_job(db, stopped));
  return stopped;
}

Result<void> set_job_incremental_base(sql::Connection& db, std::string_view job_id, std::string_view base_id) {
  // Editing the stored document keeps whatever else the row holds at this moment, where saving a
  // caller's older copy would overwrite it. json_set appends an absent key and replaces an
  // existing one in place.
  TRY(db.execute("UPDATE jobs SET json=json_set(json,'$.incremental_base',?2) WHERE id=?1", job_id, base_id));
  return ok();
}

Result<Job> record_completed_snapshot(sql::Connection& db, const Job& job, const Snapshot& snapshot) {
  Job completed = ended(job, JobStatus::Completed, std::nullopt);
  // An error returned from the body rolls everything back. save_job opens no transaction of its
  // own, so its write belongs to this one.
  return db.transaction([&]() -> Result<Job> {
    const std::string document = TRY(encode_snapshot_json(snapshot));
    TRY(db.execute(kSaveSnapshot, snapshot.id, snapshot.created_at, document));
    TRY(save_job(db, completed));
    return completed;
  });
}

Result<std::vector<Job>> list_recent_jobs(sql::Connection& db) {
  std::vector<Job> jobs;
  auto on_row = [&](const sql::Row& row) -> Result<void> {
    const std::string document = TRY(row.as<std::string>());
    jobs.push_back(TRY(decode_job(document)));
    return ok();
  };
  // A decoding error returned by the callback ends the walk, and the jobs gathered so far are
  // dropped with it.
  TRY(db.for_each_row(kRecentJobs, on_row));
  return jobs;
}

Result<void> acknowledge_job(DesktopCatalog& catalog, std::string_view job_id) {
  // Reading, checking and writing happen under one hold of the connection, so no other holder can
  // change the status in between.
  return catalog.with_connection([&](sql::Connection& db) -> Result<void> {
    const std::string document = TRY(db.query_one<std::string>("SELECT json FROM jobs WHERE id=?1", job_id));
    Job job = TRY(decode_job(document));
    if (!job_ended_badly(job.status)) return Error(texts::kJobIsStillRunningOrHasAlreadyCompleted);
    // The job is changed directly and not through ended(), which keeps its error text and its
    // original finish time.
    job.status = JobStatus::Acknowledged;
    return save_job(db, job);
  });
}

bool job_listed_as_running(std::span<const Job> listed, std::string_view job_id) {
  // An id that is not in the list gives false, including a running job that fell outside the
  // list's limit.
  return std::any_of(listed.begin(), listed.end(),
                     [&](const Job& job) { return job.id == job_id && job.status == JobStatus::Running; });
}

}  // namespace moor::desktop

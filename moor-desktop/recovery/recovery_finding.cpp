/*
 * Applies one recovery finding to the catalog and tells whether it brought something new. The
 * variant's type picks the path: an id is only looked up, an archive is inserted unless its
 * project or id rules it out, and a job row is saved.
 */
#include "moor-desktop/recovery/recovery_finding.h"

#include "moor-desktop/catalog/job_rows.h"
#include "moor-desktop/catalog/profile_rows.h"

namespace moor::desktop {
namespace {

Result<bool> apply_found_archive(sql::Connection& db, const FoundArchiveFinding& found) {
  if (TRY(is_profile_deleted(db, found.archive.profile_id))) return false;
  // An archive shares its id with the job that made it. When that job came with the finding, its
  // own row must not make the archive count as known, so jobs are searched only without one.
  if (TRY(is_known_id(db, found.archive.id, !found.job.has_value()))) return false;
  if (found.job) {
    TRY(record_completed_snapshot(db, *found.job, found.archive));
    return true;
  }
  const std::string json = TRY(encode_snapshot_json(found.archive));
  TRY(db.execute("INSERT INTO snapshots(id,created_at,json) VALUES(?1,?2,?3)", found.archive.id,
                 found.archive.created_at, json));
  return true;
}

}  // namespace

Result<bool> is_known_id(sql::Connection& db, std::string_view id, bool include_jobs) {
  return db.query_one<bool>(
      "SELECT EXISTS(SELECT 1 FROM deleted_snapshots WHERE id=?1)\n"
      "OR EXISTS(SELECT 1 FROM snapshots WHERE id=?1)\n"
      "OR (?2 AND EXISTS(SELECT 1 FROM jobs WHERE id=?1))",
      id, include_jobs);
}

Result<bool> apply_recovery_finding(sql::Connection& db, const RecoveryFinding& finding) {
  if (const auto* test = std::get_if<IdToTest>(&finding)) return !TRY(is_known_id(db, test->id, true));
  if (const auto* found = std::get_if<FoundArchiveFinding>(&finding)) return apply_found_archive(db, *found);
  // The two other alternatives have returned by now, so this std::get cannot throw.
  TRY(save_job(db, std::get<JobRowFinding>(finding).job));
  return true;
}

Result<bool> apply_recovery_finding_locked(DesktopCatalog& catalog, const RecoveryFinding& finding) {
  return catalog.with_connection(
      [&](sql::Connection& db) -> Result<bool> { return apply_recovery_finding(db, finding); });
}

}  // namespace moor::desktop

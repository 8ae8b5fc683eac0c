#pragma once

#include <optional>
#include <string>
#include <variant>

#include "moor-core/base/result.h"
#include "moor-core/records/job.h"
#include "moor-core/records/snapshot.h"
#include "moor-desktop/catalog/desktop_catalog.h"
#include "moor-desktop/catalog/sqlite_connection.h"

namespace moor::desktop {

// A finished archive found on disk, as the snapshot row it would become
// (`pinned` false, `bytes` the file's size, `path` the file).
using FoundArchive = Snapshot;

// One thing the recovery learnt, applied to the catalog on its own.
struct IdToTest {
  std::string id;
};
struct FoundArchiveFinding {
  FoundArchive archive;
  std::optional<Job> job;  // the job of the same id, when the inventory has one
};
struct JobRowFinding {
  Job job;  // a job turned "interrupted"
};
using RecoveryFinding = std::variant<IdToTest, FoundArchiveFinding, JobRowFinding>;

// Whether an id is in `deleted_snapshots` or `snapshots`, or, with
// `include_jobs`, in `jobs`. Failure: the Database error.
[[nodiscard]] Result<bool> is_known_id(sql::Connection& db, std::string_view id, bool include_jobs);

// Applies one finding: for an id to test, whether the id is new to the
// catalog; for a found archive or a job row, true when it was written and
// false when it was skipped (an archive of a deleted project, or whose id
// the catalog knows). A found archive with its job is recorded with the job
// "completed" in one transaction; without a job it is a plain insert, so a
// row that appeared meanwhile makes it fail instead of being overwritten. A
// job row is saved as it is. Failure: the Database or encoding error (a
// failed completion leaves neither row changed). Caller holds the
// connection lock.
[[nodiscard]] Result<bool> apply_recovery_finding(sql::Connection& db, const RecoveryFinding& finding);

// Locks the catalog's connection for one finding. Failure also: the
// poisoned-lock error. Any thread.
[[nodiscard]] Result<bool> apply_recovery_finding_locked(DesktopCatalog& catalog, const RecoveryFinding& finding);

}  // namespace moor::desktop

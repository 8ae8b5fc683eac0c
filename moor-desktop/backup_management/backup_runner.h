#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/records/snapshot.h"
#include "moor-desktop/backup_management/backup_start.h"
#include "moor-desktop/backup_management/backup_steps.h"
#include "moor-desktop/backup_schedule/backup_policy.h"
#include "moor-desktop/read_model/job_progress.h"

namespace moor::desktop {

// The project's retention policy (none: keep everything, not incremental).
// Locks the catalog's connection. Failure: the poisoned-lock text, the
// Database or decoding error.
[[nodiscard]] Result<BackupPolicy> read_backup_policy(DesktopCatalog& catalog, std::string_view project_id);

// Runs a prepared backup to its end on the operation thread that prepared
// it, with `token` made the thread's current token for the run: logs
// "started", dispatches the source (an exception escaping it becomes "The job
// ended unexpectedly"), removes the job's temporary files, marks the token
// finished and then records exactly one outcome:
//  - stopped (the token was cancelled at any time before it was finished):
//    job "stopped", event "stopped"; the value is nothing (an archive already
//    written stays on disk for the start-up recovery);
//  - completed: the snapshot row and the job "completed" in one
//    transaction, then retention, the crawl checkpoint's removal and the
//    clean-up's result, each failure only a "warning" event and status
//    text, then "completed" ("Archive verified and saved"); the value is
//    the snapshot;
//  - failed: job "failed" with the text, a "warning" for a failed clean-up,
//    event "failed"; the error is the job's text.
// A stopped job whose row cannot be written, a failed clean-up of a stopped
// job and a poisoned catalog lock are returned as errors. In every outcome
// the progress slot is emptied, the previous token put back and the
// operation permit released. Updates go to `sink` on this thread.
[[nodiscard]] Result<std::optional<Snapshot>> run_backup_job(const std::shared_ptr<DesktopCatalog>& catalog,
                                                             PreparedJob job, CancelTokenPtr token,
                                                             JobUpdateSink sink, const BackupSteps& steps);

}  // namespace moor::desktop

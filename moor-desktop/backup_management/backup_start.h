#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/records/job.h"
#include "moor-core/records/profile.h"
#include "moor-core/sftp/sftp_connection.h"
#include "moor-desktop/backup_management/backup_secrets.h"
#include "moor-desktop/backup_schedule/backup_schedule.h"
#include "moor-desktop/catalog/desktop_catalog.h"
#include "moor-desktop/catalog/operation_permit.h"
#include "moor-desktop/job_log/job_log.h"

namespace moor::desktop {

// A backup job ready to run, owned by the operation thread until
// run_backup_job consumes it. Holds the operation permit: no other backup,
// archive job or deletion starts while it lives.
struct PreparedJob {
  Job job;                        // "running"; `archive_dir` is the canonical archive folder
  Profile profile;                // as the preparation read it
  Result<BackupSecrets> secrets;  // or the read error, which the job fails with
  std::filesystem::path work_folder;
  std::optional<sftp::SftpConnection> reusable_sftp;  // a parked session that fits the project
  OperationPermit::Held permit;
  std::shared_ptr<JobLog> log;

  // Where the job writes its archive: the folder recorded in the job.
  [[nodiscard]] const std::filesystem::path& archive_folder() const { return *job.archive_dir; }
};

// The claim of a scheduled start: the schedule as the caller listed it and
// the caller's local date and time.
struct ScheduleClaim {
  BackupSchedule listed;
  LocalDateTime now;
};

// Starts a backup of the project now, on the operation thread whose current
// token is the job's: takes the operation permit without waiting, prepares
// the project on a quillmoor-backup-preflight thread (at most 30 s, testing
// the token every 25 ms), takes a parked session that fits, records the job
// (or, with `claimed`, records that job) with its work folder, opens its log
// and stores "Connecting and preparing" in the catalog's progress slot.
// Failures, in the thread's language: "The user stopped the backup";
// "Another operation is already running"; "Backup preparation timed out.
// Check the drive and the system credential store." (four preparations
// already running, or 30 s passed); the preparation's texts; the
// poisoned-lock text; the catalog's error; "Could not create the backup log
// (...)" (the job is then "failed" and its leftovers removed). Every failure
// gives the permit back. Blocks up to 30 s.
[[nodiscard]] Result<PreparedJob> start_backup(const std::shared_ptr<DesktopCatalog>& catalog,
                                               std::string_view project_id,
                                               std::shared_ptr<platform::CredentialStore> store,
                                               std::optional<Job> claimed = std::nullopt);

// start_backup of a new job.
[[nodiscard]] Result<PreparedJob> start_manual_backup(const std::shared_ptr<DesktopCatalog>& catalog,
                                                      std::string_view project_id,
                                                      std::shared_ptr<platform::CredentialStore> store);

// A due schedule's start: claims the run (nothing when it is not due or was
// changed or claimed meanwhile), then start_backup with the claimed job. A
// failed start marks that job "stopped" when the token was cancelled, else
// "failed" with the start's text, and returns the text (or the error of
// that write). Same thread and waits as start_backup.
[[nodiscard]] Result<std::optional<PreparedJob>> start_scheduled_backup(
    const std::shared_ptr<DesktopCatalog>& catalog, std::string_view project_id,
    std::shared_ptr<platform::CredentialStore> store, const ScheduleClaim& claim);

}  // namespace moor::desktop

#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/records/profile.h"
#include "moor-core/records/snapshot.h"
#include "moor-desktop/backup_management/backup_start.h"
#include "moor-desktop/backup_management/backup_steps.h"
#include "moor-desktop/backup_schedule/backup_policy.h"
#include "moor-desktop/read_model/job_progress.h"

namespace moor::desktop {

// The base of the next incremental archive: the project's newest snapshot
// when its recorded path is exactly its file in this archive folder, the
// file is a regular file and the id a UUID; the choice is written into the
// job's row. Nothing otherwise. Locks the catalog's connection. Failure: the
// poisoned-lock text, the Database error.
[[nodiscard]] Result<std::optional<std::string>> choose_incremental_base(DesktopCatalog& catalog,
                                                                         std::string_view project_id,
                                                                         const std::filesystem::path& archive_folder,
                                                                         std::string_view job_id);

// The project's newest snapshot that has a web summary, or nothing. Locks the
// catalog's connection. Failure: the poisoned-lock text, the Database or
// decoding error.
[[nodiscard]] Result<std::optional<Snapshot>> latest_web_snapshot(DesktopCatalog& catalog,
                                                                  std::string_view project_id);

// The SSH side of a database: the source's server and sign-in when the
// database reuses them, else its own.
[[nodiscard]] SshConfig database_ssh_config(const DatabaseConfig& database, const SourceConfig& source);

// The middle of a backup job, on its operation thread with its token
// current: makes the job's work folder the thread's base for temporary
// files, installs the job's transfer and retry sinks, fails early on a Stop,
// on secrets or a policy that could not be read, dumps the database when the
// project has one, opens the source through its kind's row with what the
// job adds (its progress and log, the crawl with its checkpoint, the
// incremental base, whether local folders are admitted and a dump was made,
// the parked SFTP session), makes a bundle of a dump and its site, locks the
// project's connection type, and writes the archive (incremental on the
// chosen base when the policy says so). Returns the new snapshot record;
// the job's `incremental_base` is set to the chosen base. Failure: a text
// for the job (the disk-full text when the disk or quota was full). Every
// way out puts the thread's sinks and temporary base back and drops the
// source (closing connections, removing temporary folders).
[[nodiscard]] Result<Snapshot> dispatch_backup_source(PreparedJob& job, const JobReporter& reporter,
                                                      const Result<BackupPolicy>& policy,
                                                      const std::optional<std::filesystem::path>& http_checkpoint,
                                                      const BackupSteps& steps);

}  // namespace moor::desktop

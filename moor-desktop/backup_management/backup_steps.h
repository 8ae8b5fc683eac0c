#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/platform/credential_store.h"
#include "moor-core/records/profile.h"
#include "moor-core/records/snapshot.h"
#include "moor-core/s3/s3_client.h"
#include "moor-core/sftp/sftp_connection.h"
#include "moor-core/snapshot/incremental/snapshot_step.h"
#include "moor-core/source/open_source.h"
#include "moor-core/source/staged_sources.h"
#include "moor-desktop/read_model/job_progress.h"

namespace moor::desktop {

// What the site crawl of a backup job is given.
struct HttpBackupRequest {
  const SourceConfig& source;               // `root` is the start URL, `http` the crawl settings
  const SecretBuffer& secrets;              // the stored HttpSecrets JSON text (may be empty)
  const std::filesystem::path& checkpoint;  // the project's resumable crawl workspace
  const std::optional<Snapshot>& previous;  // the project's newest archive with a web summary
  const JobReporter& reporter;
  const std::filesystem::path& work_dir;  // the job's folder, where the capture's folders are made
};

// What a database dump of a backup job is given. The dump reports its MiB
// through the reporter under `phase` (out of the database's max_megabytes).
struct DumpRequest {
  const DatabaseConfig& database;
  const SshConfig& ssh;            // the SSH side (the source's when reused)
  const SecretBuffer* ssh_secret;  // null when none applies
  const SecretBuffer& password;
  sftp::SftpConnection* source_session;  // the source's own SSH session to run over, or null
  std::string phase;
  const JobReporter& reporter;
  const std::filesystem::path& work_dir;  // the job's folder, where the dump's folder is made
};

// The service's collaborators in a backup job. The source steps whose
// modules stand apart (the site crawl, the database dumps) and retention are
// seams: an empty one makes the job fail with the kind's "not implemented"
// text (retention: nothing is deleted).
struct BackupSteps {
  std::shared_ptr<platform::CredentialStore> credential_store;
  // "http": the crawl into a capture folder.
  std::function<Result<source::HttpCapture>(const HttpBackupRequest&)> http_site_backup;
  // "s3": the client's settings for the bucket download of the source
  // opener (the product's defaults, plus any authority the user trusts).
  s3::S3ClientTuning s3_client;
  // A project's database dump by its transport.
  std::function<Result<source::DumpFolder>(const DumpRequest&)> database_dump;
  // Keeps the newest `keep_latest` archives of the project (the new one
  // included). Failure: the retention's error, logged as a warning.
  std::function<Result<void>(DesktopCatalog&, std::string_view project_id, std::string_view new_snapshot_id,
                             std::uint32_t keep_latest)>
      apply_retention;
  // The archive step's own seams (tests observe its stages).
  snapshot::SnapshotStepOptions snapshot;
};

}  // namespace moor::desktop

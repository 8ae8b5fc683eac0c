/*
 * Connects the backup job's seams to the modules that do the work. default_backup_steps fills a
 * BackupSteps with functions that translate the job's request into a module's arguments and the
 * module's output back into the job's types. Dumps pass through run_dump_route, which picks the
 * transport, while the site crawl gets its credentials and the previous archive prepared first.
 * Errors go back to the job unchanged.
 */
#include "moor-desktop/backup_management/default_backup_steps.h"

#include "moor-core/database/direct/local_dump.h"
#include "moor-core/database/remote/remote_dump.h"
#include "moor-core/database/tunnel/tunnel_dump.h"
#include "moor-core/source/archive_check_table.h"
#include "moor-core/texts/app_texts.h"
#include "moor-core/texts/database_texts.h"
#include "moor-core/web/crawl/http_source_capture.h"
#include "moor-core/web/crawl/site_backup.h"
#include "moor-desktop/deletion/retention.h"

namespace moor::desktop {
namespace {

// The route by transport: a local utility straight to the server, the local
// pg_dump through an SSH tunnel, or the server's own utility over SSH (over
// the source's session when the job handed one over).
Result<database::DumpOutput> run_dump_route(const DumpRequest& request, const database::ProgressHandler& progress) {
  const DatabaseConfig& database = request.database;
  const std::string_view password = request.password.view();
  const std::filesystem::path& work_dir = request.work_dir;
  // A missing SSH secret is passed on as empty text, so the dump functions get one form for both
  // cases.
  const std::string_view ssh_secret = request.ssh_secret != nullptr ? request.ssh_secret->view() : std::string_view();
  switch (database.transport) {
    case DatabaseTransport::Direct: return database::dump_database_direct(database, password, progress, work_dir);
    case DatabaseTransport::SshTunnel:
      return database::dump_database_through_tunnel(database, request.ssh, ssh_secret, password, progress, work_dir);
    case DatabaseTransport::Ssh:
      // A session handed over by the job saves a second sign-in; without one the case leaves the
      // switch and a new SSH connection is made below.
      if (request.source_session != nullptr) {
        return database::dump_database_over_source_ssh(database, *request.source_session, password, progress,
                                                       work_dir);
      }
      break;
    case DatabaseTransport::Unknown: break;  // the dump step refuses it
  }
  // Reached by the SSH transport without a source session and by an unknown transport.
  return database::dump_database_over_ssh(texts::kDatabaseDumpOverSshRetryLabel.str(), database, request.ssh,
                                          ssh_secret, password, progress, work_dir);
}

Result<source::DumpFolder> dump_database(const DumpRequest& request) {
  // Captures the request by reference, which holds because the handler is used during the call
  // below, while the request is alive.
  const auto progress = [&request](std::uint64_t bytes) {
    // The shift turns bytes into whole MiB, rounded down, to match the unit of max_megabytes:
    // 5,767,168 bytes (5.5 MiB) are reported as 5.
    report_job_progress(request.reporter, bytes >> 20, request.database.max_megabytes, request.phase,
                        texts::kMib.str(), true);
  };
  database::DumpOutput output = TRY(run_dump_route(request, progress));
  return source::DumpFolder{std::move(output.folder), std::move(output.summary)};
}

Result<source::HttpCapture> http_site_backup(const HttpBackupRequest& request) {
  std::optional<std::string_view> stored;
  // Empty stored text means that no credentials were saved, and is passed as an absent value
  // rather than as JSON to parse.
  if (!request.secrets.view().empty()) stored = request.secrets.view();
  auto credentials =
      std::make_shared<const web::HttpCredentials>(TRY(web::http_credentials_for_source(request.source, stored)));
  std::optional<web::PreviousHttpArchive> previous;
  // Without an earlier archive `previous` stays empty and the crawl has nothing to compare with.
  if (request.previous) {
    previous.emplace(web::PreviousHttpArchive{request.previous->id, request.previous->profile_id,
                                              request.previous->path, source::archive_check_table()});
  }
  // The options keep a plain pointer to this object, so it must live until the crawl has returned.
  StepProgress progress(request.reporter);
  web::SiteBackupOptions step;
  step.progress = &progress;
  step.work_dir = request.work_dir;
  web::SiteCapture capture =
      TRY(web::run_http_site_backup(request.source.root, request.source.http, request.checkpoint, previous,
                                    std::move(credentials), step));
  WebSummary summary = web::web_summary_of(capture.report);
  return source::HttpCapture{std::move(capture.folder), std::move(summary)};
}

}  // namespace

// Both source seams must be filled, since the job fails on an empty one. The snapshot options keep
// their defaults.
BackupSteps default_backup_steps(std::shared_ptr<platform::CredentialStore> store,
                                 const s3::S3ClientTuning& s3_client) {
  BackupSteps steps;
  steps.credential_store = std::move(store);
  steps.apply_retention = [](DesktopCatalog& catalog, std::string_view project_id, std::string_view snapshot_id,
                             std::uint32_t keep_latest) {
    return apply_retention(catalog, project_id, snapshot_id, keep_latest);
  };
  steps.database_dump = dump_database;
  steps.http_site_backup = http_site_backup;
  steps.s3_client = s3_client;
  return steps;
}

}  // namespace moor::desktop

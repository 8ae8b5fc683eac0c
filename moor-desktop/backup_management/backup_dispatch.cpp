/*
 * Turns a prepared job into a finished archive: it dumps the database if the project has one,
 * opens the site source, joins the two when there is a dump, and writes the snapshot archive. The
 * order in run_dispatch matters, as opening the source needs to know whether a dump exists and
 * which archive is the incremental base. dispatch_backup_source puts the transfer and retry sinks
 * around this, drops the reusable SFTP session and words the error. The Snapshot it returns is
 * filled in memory, and nothing here stores it in the catalog.
 */
#include "moor-desktop/backup_management/backup_dispatch.h"

#include <sys/stat.h>

#include "moor-core/cancel/cancel_token.h"
#include "moor-core/json/uuid.h"
#include "moor-core/sftp/sftp_source.h"
#include "moor-core/snapshot/archive_file_name.h"
#include "moor-core/source/archive_check_table.h"
#include "moor-core/source/source_kinds.h"
#include "moor-core/storage/disk_full.h"
#include "moor-core/storage/working_folder.h"
#include "moor-core/texts/app_texts.h"
#include "moor-core/texts/database_texts.h"
#include "moor-core/texts/job_texts.h"
#include "moor-core/texts/remote_texts.h"
#include "moor-core/web/crawl/http_source_capture.h"
#include "moor-desktop/catalog/job_rows.h"
#include "moor-desktop/catalog/profile_rows.h"

namespace moor::desktop {
namespace {

namespace fs = std::filesystem;

// A step's error as the job's failure text.
Error job_failure(const Error& error) {
  // A cancellation passes through unchanged, so callers can still recognise it. Other errors keep
  // their kind and get the storage module's description as their text.
  if (is_cancelled_error(error)) return error;
  return Error(error.kind(), storage::describe_job_error(error));
}

// A step whose module is not part of this build.
Error step_missing() { return source::source_kind_not_implemented(); }

// Ssh and Unknown leave the switch and share the last text. With no default label, a compiler can
// warn when a transport is added.
std::string dump_phase(const DatabaseConfig& database) {
  switch (database.transport) {
    case DatabaseTransport::Direct: return texts::kDirectDatabaseDump.str();
    case DatabaseTransport::SshTunnel: return texts::kPostgreSQLDumpThroughSshTunnel.str();
    case DatabaseTransport::Ssh:
    case DatabaseTransport::Unknown: break;
  }
  return texts::kDatabaseDumpOverSshPhase.str();
}

// Needs profile.database to be set, as it is dereferenced at once; run_dispatch checks that before
// the call. The phase is reported before the step is looked up, so a build without the step still
// shows where the job stopped.
Result<source::DumpFolder> dump_database(PreparedJob& job, const BackupSecrets& secrets, const JobReporter& reporter,
                                         const BackupSteps& steps) {
  const Profile& profile = job.profile;
  const DatabaseConfig& database = *profile.database;
  std::string phase = dump_phase(database);
  // The configured limit serves as the total, since the size of the dump is not known yet.
  report_job_progress(reporter, 0, database.max_megabytes, phase, texts::kMib.str(), true);
  if (!steps.database_dump) return step_missing();

  const SshConfig ssh = database_ssh_config(database, profile.source);
  // A database that shares the source's SSH login also takes its secret. Otherwise its own secret
  // is used, and null says that it has none.
  const SecretBuffer* ssh_secret = database.use_source_ssh ? &secrets.source
                                   : secrets.database_ssh  ? &*secrets.database_ssh
                                                           : nullptr;
  // The open session can serve the dump only if the dump runs over SSH on the source's own login.
  // The pointer is borrowed: the job keeps the session, so the site copy can use it afterwards.
  sftp::SftpConnection* over_source = nullptr;
  if (database.transport == DatabaseTransport::Ssh && database.use_source_ssh && job.reusable_sftp)
    over_source = &*job.reusable_sftp;
  // An empty buffer for a database without a password. As a named local it lives until the dump
  // step has returned.
  const SecretBuffer none;
  const DumpRequest request{database,    ssh,
                            ssh_secret,  secrets.database_password ? *secrets.database_password : none,
                            over_source, std::move(phase),
                            reporter,    job.work_folder};
  source::DumpFolder dump = TRY(steps.database_dump(request));
  // Reached only after a successful dump, as TRY leaves on an error.
  log_job_event(reporter, *job.log, EventStatus::Progress, texts::kDatabaseDumpDownloadedToJobsTemporaryFolder.str());
  return dump;
}

// The site crawl of an "http" job: with a checkpoint, the resumable crawl
// on the project's newest web archive; otherwise a fresh capture.
source::SourceContext job_source_context(PreparedJob& job, const BackupSecrets& secrets, const JobReporter& reporter,
                                         const std::optional<fs::path>& http_checkpoint, const BackupSteps& steps,
                                         const source::JobOpening& opening) {
  // The context points to the caller's opening, and its closures refer to the caller's job,
  // reporter and steps. It must therefore be used while those are alive, as open_site_source does.
  source::SourceContext context;
  context.work_dir = job.work_folder;
  context.s3_client = steps.s3_client;
  context.job = &opening;
  if (!http_checkpoint) {
    // Called after this function has returned, while the source is being opened. It therefore
    // refers to the job's own work_folder and not to a local.
    context.http_capture = [&work_dir = job.work_folder](const SourceConfig& config, const SecretBuffer* secret) {
      return web::capture_http_source(config, secret, work_dir);
    };
    return context;
  }
  // The secret passed in goes unused, because the request takes secrets.source, the same one that
  // open_site_source gives to open_source.
  context.http_capture = [&](const SourceConfig& config, const SecretBuffer*) -> Result<source::HttpCapture> {
    // Checked before the crawl is started: a symlink here would lead the checkpoint to another
    // place.
    TRY(storage::ensure_not_symlink(http_checkpoint->parent_path()));
    // Empty for a project without a web snapshot, which is no error: the crawl step is told so.
    const std::optional<Snapshot> previous = TRY(latest_web_snapshot(*reporter.catalog, job.profile.id));
    if (!steps.http_site_backup) return step_missing();
    return steps.http_site_backup(
        HttpBackupRequest{config, secrets.source, *http_checkpoint, previous, reporter, job.work_folder});
  };
  return context;
}

// The site (or only) source of the project, opened by its kind's row with
// what the job adds: its progress and log, the incremental base, whether
// local folders are admitted, whether a dump was made, the parked SFTP
// session and the crawl with its checkpoint.
Result<source::OpenSource> open_site_source(PreparedJob& job, const BackupSecrets& secrets,
                                            const JobReporter& reporter,
                                            const std::optional<fs::path>& http_checkpoint, const BackupSteps& steps,
                                            bool has_dump) {
  const Profile& profile = job.profile;
  // The progress object, the opening and the context are locals of this call, handed on by
  // address, so they end when it returns.
  StepProgress progress(reporter);
  source::JobOpening opening;
  opening.progress = &progress;
  opening.log = [&](const std::string& line) { log_job_event(reporter, *job.log, EventStatus::Progress, line); };
  // run_dispatch has settled the base just before this call. Without one, previous stays unset and
  // the source is opened with no archive to compare with.
  if (job.job.incremental_base) {
    opening.previous =
        source::PreviousArchiveFile{snapshot::archive_file_path(job.archive_folder(), *job.job.incremental_base),
                                    *job.job.incremental_base, profile.id};
  }
  opening.local_sources_admitted = reporter.catalog->local_sources_admitted();
  opening.has_database_dump = has_dump;
  // The address of the optional itself, so the opener gets it in the same way whether a session is
  // parked or not.
  opening.parked_sftp = &job.reusable_sftp;
  const source::SourceContext context = job_source_context(job, secrets, reporter, http_checkpoint, steps, opening);
  return source::open_source(profile.source, &secrets.source, context);
}

// Reads the size with stat, which follows links. A regular file's st_size is not negative, so the
// cast keeps its value.
Result<std::uint64_t> archive_file_size(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return Error::from_errno(errno);
  return static_cast<std::uint64_t>(info.st_size);
}

// The early checks run from cheap to costly: cancellation, the parked session, the secrets and the
// policy are settled before the dump begins. The job is changed on the way, as its incremental
// base is set here.
Result<Snapshot> run_dispatch(PreparedJob& job, const JobReporter& reporter, const Result<BackupPolicy>& policy,
                              const std::optional<fs::path>& http_checkpoint, const BackupSteps& steps) {
  TRY(check_cancelled());
  if (job.reusable_sftp) {
    // Done before the first use of the session in this run, which may be the dump or the site
    // copy.
    if (auto attached = sftp::reattach_session_cancel(*job.reusable_sftp); !attached) {
      return job_failure(attached.error());
    }
  }
  // Secrets and policy arrive as results, so a failure to load them surfaces here and no dump is
  // made in vain.
  if (!job.secrets) return job_failure(job.secrets.error());
  const BackupSecrets& secrets = *job.secrets;
  if (!policy) return policy.error();

  const Profile& profile = job.profile;
  // Kinds that walk while copying have no listing step of their own. They announce the connection
  // before the source is opened; the others announce the listing after it.
  const bool over_sftp = source::source_kind_row(profile.source.kind).walks_while_copying;
  std::optional<source::DumpFolder> dump;
  if (profile.database) dump = TRY(dump_database(job, secrets, reporter, steps));

  if (over_sftp) {
    log_job_event(reporter, *job.log, EventStatus::Progress, texts::kConnectingOverSftp.str());
    report_job_phase(reporter, texts::kConnectingOverSftp.str());
  }
  // Cleared first, so that a base left in the prepared job does not survive under a policy that is
  // not incremental.
  job.job.incremental_base.reset();
  if (policy->incremental) {
    job.job.incremental_base =
        TRY(choose_incremental_base(*reporter.catalog, profile.id, job.archive_folder(), job.job.id));
  }

  // Must come before the bundling below, which moves the dump away: dump.has_value() tells the
  // opening that there is one.
  source::OpenSource source = TRY(open_site_source(job, secrets, reporter, http_checkpoint, steps, dump.has_value()));
  // The bundle takes over both parts, so the steps below deal with a single source whether there
  // was a dump or not.
  if (dump) source = std::make_unique<source::BundleSource>(std::move(*dump), std::move(source));

  // Comes after the source has opened, so a connection that fails at once does not lock the
  // project to its type.
  TRY(reporter.catalog->with_connection([&](sql::Connection& db) -> Result<void> {
    return lock_connection_type(db, profile.id, profile.source.kind);
  }));
  if (!over_sftp) {
    log_job_event(reporter, *job.log, EventStatus::Progress, texts::kListingFiles.str());
    report_job_phase(reporter, texts::kListingFiles.str());
  }

  snapshot::SnapshotProgress progress = job_snapshot_progress(reporter, job.log, over_sftp);
  // The archive takes the job's id: the catalog pairs a job with its
  // snapshot (or tombstone) by that id, and the start-up recovery finds an
  // archive left on disk by it.
  snapshot::SnapshotArchive archive =
      TRY(snapshot::create_snapshot_archive(*source, profile.id, profile.source.kind, job.archive_folder(),
                                            job.job.id, job.job.incremental_base, progress,
                                            source::archive_check_table(), steps.snapshot));
  Snapshot snapshot;
  snapshot.id = archive.manifest.id;
  snapshot.profile_id = profile.id;
  snapshot.created_at = archive.manifest.created_at;
  // Taken from the finished file on disk, while the counts around it come from the manifest.
  snapshot.bytes = TRY(archive_file_size(archive.path));
  snapshot.file_count = archive.manifest.files.size();
  snapshot.excluded = archive.manifest.excluded.size();
  snapshot.web = archive.manifest.web;
  snapshot.database = archive.manifest.database;
  snapshot.path = archive.path.string();
  snapshot.base_id = archive.manifest.base_id;
  return snapshot;
}

}  // namespace

// Looks at the project's newest snapshot and no other. If that one does not qualify, the answer is
// nothing and the backup is a full one, even if an older archive would do.
Result<std::optional<std::string>> choose_incremental_base(DesktopCatalog& catalog, std::string_view project_id,
                                                           const fs::path& archive_folder, std::string_view job_id) {
  return catalog.with_connection([&](sql::Connection& db) -> Result<std::optional<std::string>> {
    using Row = std::tuple<std::string, std::optional<std::string>>;
    // With equal created_at values the higher rowid wins, so the order of two snapshots from the
    // same moment stays definite.
    const std::optional<Row> newest = TRY(db.query_optional<Row>(
        "SELECT id, json_extract(json,'$.path') FROM snapshots WHERE json_extract(json,'$.profile_id')=?1 "
        "ORDER BY created_at DESC, rowid DESC LIMIT 1",
        project_id));
    if (!newest || !std::get<1>(*newest)) return std::optional<std::string>();
    const std::string& id = std::get<0>(*newest);
    const fs::path expected = snapshot::archive_file_path(archive_folder, id);
    // open_site_source later builds the base's path from the folder and the id alone, so the
    // recorded path must be that same path. An archive recorded under /old gives no base once the
    // archive folder is /new.
    if (fs::path(*std::get<1>(*newest)) != expected) return std::optional<std::string>();
    std::error_code ec;
    // symlink_status does not follow links, so a link in the archive's place is turned down. A
    // file that is gone, or an id that is not a UUID, also means no base and not an error.
    if (!fs::is_regular_file(fs::symlink_status(expected, ec)) || !Uuid::parse(id)) {
      return std::optional<std::string>();
    }
    // Written in the same catalog call as the lookup, and only for a base that passed the checks,
    // so the job row and the returned id agree.
    TRY(set_job_incremental_base(db, job_id, id));
    return std::optional<std::string>(id);
  });
}

Result<std::optional<Snapshot>> latest_web_snapshot(DesktopCatalog& catalog, std::string_view project_id) {
  return catalog.with_connection([&](sql::Connection& db) -> Result<std::optional<Snapshot>> {
    // json_type gives 'object' just for a filled web part: a snapshot without the key yields SQL
    // NULL and one with a JSON null yields 'null', so both are passed over.
    const std::optional<std::string> json = TRY(db.query_optional<std::string>(
        "SELECT json FROM snapshots WHERE json_extract(json,'$.profile_id')=?1 "
        "AND json_type(json,'$.web')='object' ORDER BY created_at DESC, rowid DESC LIMIT 1",
        project_id));
    if (!json) return std::optional<Snapshot>();
    return std::optional<Snapshot>(TRY(decode_snapshot(*json)));
  });
}

// A shared login is built from the source's fields, and database.ssh is then ignored. The values
// are given by position, so they must follow the order of the members in SshConfig.
SshConfig database_ssh_config(const DatabaseConfig& database, const SourceConfig& source) {
  if (!database.use_source_ssh) return database.ssh;
  return SshConfig{source.host, source.port, source.username, source.host_key, source.auth};
}

Result<Snapshot> dispatch_backup_source(PreparedJob& job, const JobReporter& reporter,
                                        const Result<BackupPolicy>& policy,
                                        const std::optional<fs::path>& http_checkpoint, const BackupSteps& steps) {
  // Both sinks are in place before the work starts and last until this function returns, so
  // transfers and retries inside run_dispatch can report to the job.
  TransferSinkScope transfer_sink(job_transfer_sink(reporter, job.log));
  RetryNoticeScope retry_sink(job_retry_sink(reporter, job.log));
  auto result = run_dispatch(job, reporter, policy, http_checkpoint, steps);
  // Runs before the result is looked at, so the session is dropped after a failure as well as
  // after a success.
  job.reusable_sftp.reset();
  if (!result) return job_failure(result.error());
  return result;
}

}  // namespace moor::desktop

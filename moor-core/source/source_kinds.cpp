/*
 * Keeps one table row per source kind and answers lookups from it, so that opening, testing and
 * validating a source go through function pointers. make_row fills a row with the kind's functions
 * and settings, and table() builds the rows on first use, after which they stay constant. An open
 * function yields an OpenSource over a filled staging folder, a connection or a local folder, or
 * an empty one for a database. A save enters through validate_source_settings, which settles the
 * database part before it calls the row's own check.
 */
#include "moor-core/source/source_kinds.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <utility>

#include "moor-core/ftp/ftp_connection.h"
#include "moor-core/ftp/ftp_settings.h"
#include "moor-core/ftp/ftp_snapshot_source.h"
#include "moor-core/kubernetes/connection_check.h"
#include "moor-core/kubernetes/kubernetes_archive_checks.h"
#include "moor-core/kubernetes/kubernetes_backup.h"
#include "moor-core/kubernetes/kubernetes_settings.h"
#include "moor-core/s3/s3_archive_checks.h"
#include "moor-core/s3/s3_backup.h"
#include "moor-core/s3/s3_settings.h"
#include "moor-core/sftp/sftp_source.h"
#include "moor-core/snapshot/archive_path.h"
#include "moor-core/snapshot/archive_reader.h"
#include "moor-core/snapshot/local_folder_source.h"
#include "moor-core/source/archive_check_table.h"
#include "moor-core/source/staged_sources.h"
#include "moor-core/ssh/ssh_sign_in.h"
#include "moor-core/texts/database_texts.h"
#include "moor-core/texts/kubernetes_texts.h"
#include "moor-core/texts/project_texts.h"
#include "moor-core/texts/s3_texts.h"
#include "moor-core/web/scope/http_settings_check.h"
#include "moor-core/web/start_url.h"

namespace moor::source {
namespace {

namespace fs = std::filesystem;

// The FTP calls take a reference, so a null pointer is replaced by an empty buffer. That buffer is
// static because a reference to a local one would dangle after the return.
const SecretBuffer& or_empty(const SecretBuffer* secret) {
  static const SecretBuffer none;
  return secret != nullptr ? *secret : none;
}

std::string_view view_of(const SecretBuffer* secret) {
  return secret != nullptr ? secret->view() : std::string_view();
}

void log_step(const JobOpening& job, const TextPair& text) {
  if (job.log) job.log(text.str());
}

// ---- "http": the crawl, through its seam.

Result<OpenSource> open_http(const SourceConfig& config, const SecretBuffer* secret, const SourceContext& context) {
  if (!context.http_capture) return source_kind_not_implemented();
  HttpCapture capture = TRY(context.http_capture(config, secret));
  return OpenSource(std::make_unique<StagingFolderSource>(std::move(capture.folder), std::move(capture.summary)));
}

Result<void> check_http(const SourceConfig& config, const SecretBuffer* secret, const SourceCheckSteps& steps) {
  if (!steps.http_check) return Error(texts::kThisConnectionTypeIsNoLongerSupported);
  return steps.http_check(config, secret);
}

// The start URL replaces `root` in its normalised form and gives an empty
// domain its host.
Result<void> validate_http(Profile& profile, const SettingsCheckOptions&) {
  SourceConfig& source = profile.source;
  // Parsing comes first: a root that does not parse returns here, with the profile unchanged.
  const Url url = TRY(web::parse_start_url(source.root));
  // validate_http_source below sees this rewritten root, which stays in the profile even if that
  // check then fails.
  source.root = url.href();
  if (profile.domain.empty()) profile.domain = std::string(url.host());
  return web::validate_http_source(source.http, source.root);
}

// ---- "ftp" and "ftps".

Result<OpenSource> open_ftp(const SourceConfig& config, const SecretBuffer* secret, const SourceContext&) {
  ftp::FtpConnection connection = TRY(ftp::open_ftp_source_checked(config, or_empty(secret)));
  return OpenSource(std::make_unique<ftp::FtpSnapshotSource>(std::move(connection)));
}

Result<void> check_ftp(const SourceConfig& config, const SecretBuffer* secret, const SourceCheckSteps&) {
  return ftp::check_ftp_connection(config, or_empty(secret));
}

Result<void> validate_ftp(Profile& profile, const SettingsCheckOptions&) {
  return ftp::validate_ftp_source(profile.source);
}

// ---- "sftp".

Result<OpenSource> open_sftp(const SourceConfig& config, const SecretBuffer* secret, const SourceContext& context) {
  // A parked session is taken only when there is a job, the job has a slot and the slot is filled;
  // otherwise the open connects anew below.
  if (context.job != nullptr && context.job->parked_sftp != nullptr && *context.job->parked_sftp) {
    std::optional<sftp::SftpConnection>& parked = *context.job->parked_sftp;
    // A moved-from optional still counts as filled, so the slot is reset at once, before the reuse
    // can fail. After an error here a second open finds it empty and connects afresh instead of
    // taking a spent session.
    sftp::SftpConnection session = std::move(*parked);
    parked.reset();
    sftp::SftpCell cell = TRY(sftp::reuse_sftp_session(std::move(session), config));
    return OpenSource(std::make_unique<sftp::SftpSource>(std::move(cell)));
  }
  return OpenSource(TRY(sftp::open_sftp_source(config, secret)));
}

Result<void> check_sftp(const SourceConfig& config, const SecretBuffer* secret, const SourceCheckSteps&) {
  // The connection is held in a variable because it must live until the root has been opened
  // through it.
  const sftp::SftpConnection connection = TRY(sftp::connect_sftp(config, secret));
  TRY(sftp::open_sftp_root(connection, config.root));
  return ok();
}

Result<void> validate_sftp(Profile& profile, const SettingsCheckOptions&) {
  // Nothing is rewritten here, unlike in validate_http. The checks run in order and the first
  // failure is the one reported.
  const SourceConfig& source = profile.source;
  TRY(snapshot::validate_remote_folder(source.root));
  TRY(snapshot::validate_parallel_downloads(static_cast<std::int64_t>(source.parallel_downloads)));
  TRY(ssh::validate_ssh_auth(source.auth));
  return ssh::check_ssh_endpoint(source.host, source.port, source.username, source.host_key);
}

// ---- "s3": a job lists with its progress; otherwise the plain snapshot.

Result<ScratchDir> bucket_staging(const SourceConfig& config, std::string_view key, const SourceContext& context) {
  if (context.job == nullptr) return s3::snapshot_s3_source(config, key, context.work_dir, context.s3_client);
  log_step(*context.job, texts::kListingS3Objects);
  // Reports zero with no total, as the listing has yet to start. A job must bring a progress sink,
  // because it is dereferenced here.
  report_job_progress(*context.job->progress, 0, std::nullopt, texts::kListingS3Objects.str(), "");
  return s3::back_up_s3_bucket(config, key, *context.job->progress, context.work_dir, context.s3_client);
}

Result<OpenSource> open_s3(const SourceConfig& config, const SecretBuffer* secret, const SourceContext& context) {
  ScratchDir staging = TRY(bucket_staging(config, view_of(secret), context));
  return OpenSource(
      std::make_unique<StagingFolderSource>(std::move(staging), texts::kS3ObjectsAndVersionsWereReadInSequence));
}

Result<void> check_s3(const SourceConfig& config, const SecretBuffer* secret, const SourceCheckSteps& steps) {
  return s3::check_s3_connection(config, view_of(secret), steps.s3_client);
}

Result<void> validate_s3(Profile& profile, const SettingsCheckOptions&) {
  return s3::validate_s3_settings(profile.source);
}

// ---- "kubernetes": the configuration walk, in a job only (it reads the
// previous archive's index).

Result<OpenSource> open_kubernetes(const SourceConfig& config, const SecretBuffer* secret,
                                   const SourceContext& context) {
  if (context.job == nullptr) return source_kind_not_implemented();
  const JobOpening& job = *context.job;
  log_step(job, texts::kReadingKubernetesConfiguration);
  std::optional<kubernetes::PreviousArchive> previous;
  if (job.previous) {
    previous.emplace(kubernetes::PreviousArchive{job.previous->path, job.previous->snapshot_id,
                                                 job.previous->project_id, archive_check_table()});
  }
  kubernetes::WalkProgress progress = [sink = job.progress](const snapshot::JobStatus& status) {
    report_job_progress(*sink, status.value, status.total, status.text, status.unit);
  };
  kubernetes::BackupOptions options;
  options.work_dir = context.work_dir;
  ScratchDir staging =
      TRY(kubernetes::backup_kubernetes_config(config, view_of(secret), previous, progress, options));
  return OpenSource(std::make_unique<StagingFolderSource>(
      std::move(staging), texts::kKubernetesConfigurationWasCollectedByResourceTypeAt));
}

Result<void> check_kubernetes(const SourceConfig& config, const SecretBuffer* secret, const SourceCheckSteps&) {
  return kubernetes::test_kubernetes_connection(config, view_of(secret));
}

Result<void> validate_kubernetes(Profile& profile, const SettingsCheckOptions&) {
  return kubernetes::validate_kubernetes_settings(profile.source);
}

// ---- "database": the dump is the whole backup; no source of its own.

Result<OpenSource> open_database(const SourceConfig&, const SecretBuffer*, const SourceContext& context) {
  if (context.job == nullptr) return source_kind_not_implemented();
  if (!context.job->has_database_dump) return Error(texts::kChooseBackupSource);
  // Success with an empty OpenSource: the caller must be ready for a job without a source.
  return OpenSource();
}

// Nothing is left to check, since validate_source_settings has already insisted on a database
// part. The function must exist all the same, because a null pointer in the row means refusal.
Result<void> validate_database(Profile&, const SettingsCheckOptions&) { return ok(); }

// ---- "local": no longer offered; a stored project reads, and is backed up
// only where local folders are still admitted.

Result<OpenSource> open_local(const SourceConfig& config, const SecretBuffer*, const SourceContext& context) {
  if (context.job == nullptr) return source_kind_not_implemented();
  if (!context.job->local_sources_admitted)
    return Error(texts::kLocalFolderConnectionsHaveBeenRemovedConfigureNetwork);
  std::error_code ec;
  // canonical needs an existing path and resolves symbolic links, so the source gets an absolute
  // path. With `ec` it reports a failure instead of throwing.
  fs::path root = fs::canonical(config.root, ec);
  if (ec) return Error::from_errno(ec.value());
  return OpenSource(std::make_unique<snapshot::LocalFolderSource>(std::move(root)));
}

Result<void> validate_local(Profile& profile, const SettingsCheckOptions& options) {
  if (!options.local_allowed) return source_kind_refused();
  std::error_code ec;
  // A missing path, a plain file and a path that cannot be queried all give false and so the same
  // text; `ec` only keeps the call from throwing.
  if (!fs::is_directory(profile.source.root, ec)) return Error(texts::kChooseExistingFolder);
  return ok();
}

// How to add a source kind: give it its variant and stored name in
// moor-core/records/connection_kinds.h, its place in kWindowOrder and its
// case in make_row below (the compiler names a kind the switch forgets),
// with its module's functions; the editor gives it its form (its section
// and the fields read back from it). Everything else asks the row.
constexpr std::array kWindowOrder{SourceKind::Http,     SourceKind::Ftp, SourceKind::Ftps,       SourceKind::Sftp,
                                  SourceKind::Database, SourceKind::S3,  SourceKind::Kubernetes, SourceKind::Local};
// Compares counts, eight here, so a newly named kind without a place in the order stops the build.
static_assert(kWindowOrder.size() == kind_names(SourceKind{}).size(), "every source kind has its place");

// What every kind the editor offers fills in: its name in the window, its
// opener and its two checks.
void offer(SourceKindRow& row, TextPair label, decltype(SourceKindRow::open) open,
           decltype(SourceKindRow::check) check, decltype(SourceKindRow::validate) validate) {
  row.label = std::move(label);
  row.offered = true;
  row.open = open;
  row.check = check;
  row.validate = validate;
}

// Starts from the defaults of SourceKindRow and sets what differs, so a kind that says nothing
// gets port 22, an allowed database part and the lock after its first archive.
SourceKindRow make_row(SourceKind kind) {
  SourceKindRow row;
  row.kind = kind;
  switch (kind) {
    case SourceKind::Http:
      offer(row, TextPair{"HTTP / HTTPS", "HTTP / HTTPS"}, open_http, check_http, validate_http);
      row.secret = {.service = "http", .need = SecretNeed::Optional, .sign_in_document = true};
      // An HTTP profile that still carries a database part loses it in validate_source_settings,
      // whereas an S3 profile with one fails.
      row.database = DatabasePart::Dropped;
      row.crawls = true;
      row.address = ProjectAddress::Root;
      return row;
    case SourceKind::Ftp:
    case SourceKind::Ftps: {
      // Both kinds share functions, browser and port. `tls` decides the label, the attachment and
      // the services: FTPS uses "ftps" with "ftp" as the earlier one, while FTP has no earlier
      // service.
      const bool tls = kind == SourceKind::Ftps;
      offer(row, tls ? TextPair{"FTPS", "FTPS"} : TextPair{"FTP", "FTP"}, open_ftp, check_ftp, validate_ftp);
      row.browser = FolderBrowserKind::Ftp;
      row.secret = {.service = tls ? "ftps" : "ftp",
                    .need = SecretNeed::Required,
                    .earlier_service = tls ? "ftp" : "",
                    .entries_named_by_project_id = true};
      if (tls) row.attachments = {AttachmentKind::FtpCa};
      row.default_port = 21;
      return row;
    }
    case SourceKind::Sftp:
      offer(row, TextPair{"SSH / SFTP", "SSH / SFTP"}, open_sftp, check_sftp, validate_sftp);
      row.browser = FolderBrowserKind::Sftp;
      // `need` stays None because `ssh_sign_in` makes source_secret_need decide by method. The two
      // services let source_secret_service tell a password from a key's passphrase.
      row.secret = {
          .service = "sftp", .ssh_sign_in = true, .key_service = "ssh-key", .entries_named_by_project_id = true};
      row.attachments = {AttachmentKind::SourceKey};
      row.walks_while_copying = true;
      row.database_may_use_source_ssh = true;
      return row;
    case SourceKind::S3:
      offer(row, TextPair{"S3", "S3"}, open_s3, check_s3, validate_s3);
      row.archive_checks = s3::s3_archive_checks;
      row.secret = {.service = "s3",
                    .need = SecretNeed::Required,
                    .check = s3::check_secret_access_key,
                    .same_account = s3::same_s3_account};
      row.database = DatabasePart::Refused;
      row.default_region = "us-east-1";
      return row;
    case SourceKind::Kubernetes:
      offer(row, TextPair{"Kubernetes", "Kubernetes"}, open_kubernetes, check_kubernetes, validate_kubernetes);
      row.archive_checks = kubernetes::kubernetes_archive_checks;
      row.secret = {.service = "kubernetes", .need = SecretNeed::Required, .check = snapshot::check_archive_password};
      row.database = DatabasePart::Refused;
      row.export_refusal = texts::kKubernetesProfileUsesLocalKubeconfigCreateProfileManually;
      row.import_refusal = texts::kKubernetesProfileUsesLocalKubeconfigCreateProfileManually;
      row.window_may_export = false;
      return row;
    case SourceKind::Database:
      offer(row, texts::kDatabase, open_database, /*check=*/nullptr, validate_database);
      row.database = DatabasePart::Required;
      row.address = ProjectAddress::DatabaseHost;
      return row;
    case SourceKind::Local:
      // Does not go through offer(): `offered` stays false and `check` null, yet the opener and
      // settings check are set so that stored projects work where local folders are still
      // admitted.
      row.label = texts::kLocalFolder;
      row.open = open_local;
      row.validate = validate_local;
      row.export_refusal = texts::kChooseNetworkSourceForThisLocalFolderProject;
      row.locks_after_first_archive = false;
      row.backs_up_local_folder = true;
      row.window_may_use = false;
      row.address = ProjectAddress::Root;
      return row;
    case SourceKind::Unknown: break;
  }
  // Also reached by a value outside the enumeration. With `validate` null, such a row makes
  // validate_source_settings refuse the profile.
  row.label = texts::kConnection;
  return row;
}

// Unknown's row sits outside `rows`, so that listing the kinds does not show it while a lookup can
// still return it.
struct SourceKindTable {
  std::vector<SourceKindRow> rows;  // in window order
  SourceKindRow unknown = make_row(SourceKind::Unknown);

  SourceKindTable() {
    for (SourceKind kind : kWindowOrder) rows.push_back(make_row(kind));
  }
};

const SourceKindTable& table() {
  // A function-local static is initialised once even when threads race to it, and the const table
  // needs no lock for reading. References and spans into it stay valid because the rows no longer
  // change.
  static const SourceKindTable built;
  return built;
}

}  // namespace

const SourceKindRow& source_kind_row(SourceKind kind) {
  const SourceKindTable& t = table();
  auto it = std::find_if(t.rows.begin(), t.rows.end(), [kind](const SourceKindRow& row) { return row.kind == kind; });
  // A kind without a row gets Unknown's, so callers always have a row and need no null test.
  return it != t.rows.end() ? *it : t.unknown;
}

std::span<const SourceKindRow> source_kind_rows() { return table().rows; }

SecretNeed source_secret_need(SourceKind kind, SshAuthMethod method) {
  const SourceSecretPolicy& policy = source_kind_row(kind).secret;
  // Outside SSH sign-in the method is ignored: S3 gives Required with Password and with Agent
  // alike.
  if (!policy.ssh_sign_in) return policy.need;
  switch (method) {
    case SshAuthMethod::Agent: return SecretNeed::None;
    case SshAuthMethod::Password: return SecretNeed::Required;
    // A key may have no passphrase, so its secret is optional. An unrecognised method gets the
    // same answer rather than an error.
    case SshAuthMethod::Key:
    case SshAuthMethod::Unknown: break;
  }
  return SecretNeed::Optional;
}

std::string_view source_secret_service(SourceKind kind, bool key_authentication) {
  const SourceSecretPolicy& policy = source_kind_row(kind).secret;
  // Both conditions must hold for the key service: SFTP with a key gives "ssh-key", SFTP with a
  // password "sftp", and FTP gives "ftp" even when the flag is true.
  return policy.ssh_sign_in && key_authentication ? policy.key_service : policy.service;
}

bool source_kind_takes_database(SourceKind kind) {
  // Dropped counts as no, like Refused, since the part would not survive a save.
  const DatabasePart part = source_kind_row(kind).database;
  return part == DatabasePart::Allowed || part == DatabasePart::Required;
}

Error source_kind_refused() { return Error(texts::kLocalFolderConnectionsAreNoLongerSupported); }

Result<void> validate_source_settings(Profile& profile, const SettingsCheckOptions& options) {
  // An unrecognised kind gets Unknown's row, whose database part is Allowed, so it passes the
  // switch and is refused at the null `validate` below.
  const SourceKindRow& row = source_kind_row(profile.source.kind);
  const bool has_database = profile.database.has_value();
  switch (row.database) {
    case DatabasePart::Refused:
      if (has_database) return source_kind_refused();
      break;
    case DatabasePart::Required:
      if (!has_database) return Error(texts::kConfigureDatabaseToUseDatabaseOnlyMode);
      break;
    // Changes the caller's profile before the kind's own check, so the part is gone even when that
    // check then fails.
    case DatabasePart::Dropped: profile.database.reset(); break;
    case DatabasePart::Allowed: break;
  }
  if (row.validate == nullptr) return source_kind_refused();
  return row.validate(profile, options);
}

}  // namespace moor::source

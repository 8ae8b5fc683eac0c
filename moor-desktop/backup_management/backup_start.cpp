/*
 * Turns a project id into a PreparedJob that owns all a backup run needs, or into an error.
 * start_backup is the shared path: it holds the operation permit while the preflight thread reads
 * the project, then tries the parked session, records the job, opens its log and publishes the
 * first progress. The manual start enters with no job, the scheduled one with a job already
 * claimed, which it must also close when the start fails. Until the permit is moved into the
 * result it is a local, so an early return releases it.
 */
#include "moor-desktop/backup_management/backup_start.h"

#include "moor-core/cancel/cancel_token.h"
#include "moor-core/texts/job_texts.h"
#include "moor-desktop/backup_management/backup_preflight.h"
#include "moor-desktop/backup_management/preflight_thread.h"
#include "moor-desktop/catalog/job_rows.h"
#include "moor-desktop/recovery/job_leftovers.h"

namespace moor::desktop {
namespace {

// A parked session of this project that the job can sign in with: an SFTP
// session to the same server, account and sign-in, opened with the secret
// just read. Anything else that was parked for the project is closed.
std::optional<sftp::SftpConnection> take_parked_sftp(DesktopCatalog& catalog, const PreparedBackup& prepared) {
  // Declared outside the locked block, so a session that does not fit is closed when this function
  // returns, after the slot's lock is released.
  std::optional<ParkedSession> taken;
  {
    auto slot = catalog.parked_session().lock();
    // A slot that cannot be locked counts as empty, and a session of another project stays parked.
    if (!slot || !**slot || (**slot)->project_id != prepared.profile.id) return std::nullopt;
    taken.swap(**slot);
  }
  auto* session = std::get_if<sftp::SftpConnection>(&taken->session);
  // Without the project's secret there is nothing to compare the session's secret with, so a
  // failed read rules out reuse too.
  if (session == nullptr || !prepared.secrets) return std::nullopt;
  // A session opened without a secret compares as empty text.
  const std::string_view opened_with = session->secret ? session->secret->view() : std::string_view();
  // Matching settings are not enough: after a changed password the server and account are the
  // same, but the session was opened with the old secret and is dropped.
  if (!sftp::same_sftp_connection(session->config, prepared.profile.source) ||
      opened_with != prepared.secrets->source.view()) {
    return std::nullopt;
  }
  return std::move(*session);
}

// Runs the preparation on its own thread and waits for it here. The wait can end on a timeout or a
// stop while that thread is still working, so the closure owns what it uses: a shared catalog, a
// copy of the project id and the store.
Result<PreparedBackup> prepare_on_preflight_thread(const std::shared_ptr<DesktopCatalog>& catalog,
                                                   std::string_view project_id,
                                                   std::shared_ptr<platform::CredentialStore> credentials) {
  std::shared_ptr<PreflightStore> reads = catalog_preflight_store(catalog->data_folder(), std::move(credentials));
  PrepareBackup<PreparedBackup> prepare = [catalog, id = std::string(project_id),
                                           store = std::move(reads)](UiLanguage language) {
    return prepare_backup_inputs(language, *catalog, id, *store);
  };
  // The token and the language belong to the calling thread, so both are read here and handed
  // over.
  const CancelTokenPtr token = current_cancel_token();
  auto receiver = start_backup_preflight<PreparedBackup>(std::move(prepare), token, current_ui_language());
  if (!receiver) return std::move(receiver).error();
  return await_backup_preflight<PreparedBackup>(std::move(*receiver), token);
}

// Without a claim a new job is created; a claimed job gets the archive folder first, because the
// record is written from it.
Result<Job> record_job(DesktopCatalog& catalog, const PreparedBackup& prepared, std::optional<Job> claimed) {
  return catalog.with_connection([&](sql::Connection& db) -> Result<Job> {
    if (!claimed) {
      return begin_backup_job(db, catalog.data_folder(), prepared.profile.id, prepared.archive_folder);
    }
    claimed->archive_dir = prepared.archive_folder;
    TRY(start_job_record(db, catalog.data_folder(), *claimed));
    return std::move(*claimed);
  });
}

// The log cannot be opened: the job fails with that text and leaves nothing.
Error fail_without_log(DesktopCatalog& catalog, const Job& job, const Error& cause) {
  Error failure = Error::format(ErrorKind::Message, texts::kCouldNotCreateBackupLog, {{"error", cause.chain_text()}});
  auto written = catalog.with_connection(
      [&](sql::Connection& db) -> Result<Job> { return finish_job(db, job, failure.text()); });
  // A poisoned lock takes the place of the log's error. Other failures of this write are dropped,
  // and the clean-up still runs.
  if (!written && is_poisoned_lock(written.error())) return std::move(written).error();
  (void)clean_up_job_leftovers(catalog.data_folder(), job);
  return failure;
}

}  // namespace

Result<PreparedJob> start_backup(const std::shared_ptr<DesktopCatalog>& catalog, std::string_view project_id,
                                 std::shared_ptr<platform::CredentialStore> store, std::optional<Job> claimed) {
  TRY(check_cancelled());
  std::optional<OperationPermit::Held> permit = catalog->operation_permit().try_take();
  if (!permit) return Error(texts::kAnotherOperationIsAlreadyRunning);

  PreparedBackup prepared = TRY(prepare_on_preflight_thread(catalog, project_id, std::move(store)));
  // The preparation can take long, so the token is tested again before the parked session leaves
  // its slot and a job is recorded.
  TRY(check_cancelled());
  std::optional<sftp::SftpConnection> reusable = take_parked_sftp(*catalog, prepared);

  Job job = TRY(record_job(*catalog, prepared, std::move(claimed)));
  std::filesystem::path work_folder = TRY(job_work_folder(catalog->data_folder(), job.id));
  auto log = JobLog::open(job_logs_folder(catalog->data_folder()), job.id);
  if (!log) return fail_without_log(*catalog, job, log.error());

  // The slot is written after the log has opened, so a start that fails earlier leaves the
  // progress shown there untouched.
  JobProgress progress;
  progress.job_id = job.id;
  progress.phase = texts::kConnectingAndPreparing.str();
  TRY(catalog->progress_slot().with([&](std::optional<JobProgress>& slot) -> Result<void> {
    slot = std::move(progress);
    return ok();
  }));

  return PreparedJob{std::move(job),         std::move(prepared.profile), std::move(prepared.secrets),
                     std::move(work_folder), std::move(reusable),         std::move(*permit),
                     std::move(*log)};
}

Result<PreparedJob> start_manual_backup(const std::shared_ptr<DesktopCatalog>& catalog, std::string_view project_id,
                                        std::shared_ptr<platform::CredentialStore> store) {
  return start_backup(catalog, project_id, std::move(store));
}

// The run is claimed before start_backup asks for the permit. If another operation holds it, the
// claimed job is therefore closed as failed with that text rather than left waiting.
Result<std::optional<PreparedJob>> start_scheduled_backup(const std::shared_ptr<DesktopCatalog>& catalog,
                                                          std::string_view project_id,
                                                          std::shared_ptr<platform::CredentialStore> store,
                                                          const ScheduleClaim& claim) {
  std::optional<Job> job = TRY(claim_due_schedule(*catalog, project_id, claim.listed, claim.now));
  if (!job) return std::optional<PreparedJob>();
  // The job is passed as a copy, since the original is needed below to record a failure.
  auto started = start_backup(catalog, project_id, std::move(store), *job);
  if (started) return std::optional<PreparedJob>(std::move(*started));

  Error failure = std::move(started).error();
  TRY(catalog->with_connection([&](sql::Connection& db) -> Result<Job> {
    // The error does not tell a stop from a failure, so the token decides which end the job gets.
    if (current_token_is_cancelled()) return mark_job_stopped(db, *job);
    return finish_job(db, *job, failure.text());
  }));
  return failure;
}

}  // namespace moor::desktop

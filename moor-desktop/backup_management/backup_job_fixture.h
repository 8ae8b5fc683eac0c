#pragma once

// The fixture of the backup job tests (header only, not part of the
// library): a real catalog in a temporary data folder, an in-memory
// credential store, projects saved as the project editor saves them, and a
// job run from its start to its end on this thread as the operation thread
// runs it.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "moor-core/base/ui_language.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/platform/fake/memory_credential_store.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-desktop/backup_management/backup_runner.h"
#include "moor-desktop/backup_management/backup_start.h"
#include "moor-desktop/catalog/job_rows.h"
#include "moor-desktop/catalog/profile_rows.h"
#include "moor-desktop/credentials/connection_secrets.h"
#include "moor-desktop/job_log/job_log.h"

namespace moor::desktop::test {

inline constexpr std::string_view kProject = "5d1c0a3e-7b2f-4c61-9e0d-2a4b6c8d0e1f";

// What one job run left behind.
struct JobRun {
  Result<std::optional<Snapshot>> outcome = Error("not run");
  std::vector<JobUpdate> updates;
  Job job;                 // the row as the catalog holds it afterwards
  std::vector<Entry> log;  // the job's log, in file order
};

class BackupJobFixture : public ::testing::Test {
 protected:
  BackupJobFixture() {
    m_catalog = MUST(open_desktop_catalog(m_dir / "data"));
    m_catalog->mark_recovery_inventory_loaded();
    m_steps.credential_store = m_store;
  }

  // Saves the project row (and its secret under `service`, when given).
  void save_project(const SourceConfig& source, std::string_view service = {}, std::string_view secret = {}) {
    Profile profile;
    profile.id = std::string(kProject);
    profile.name = "Site";
    profile.source = source;
    MUST(m_catalog->with_connection([&](sql::Connection& db) {
      return save_with_connection_secrets(db, m_store, [&](PendingSecretChanges& pending) -> Result<void> {
        if (!service.empty()) TRY(store_connection_secret(pending, db, service, kProject, SecretBuffer(secret)));
        return upsert_profile_row(db, kProject, TRY(write_profile_json(profile)));
      });
    }));
  }
  // A project backing up a local folder (the catalog admits the kind).
  void save_local_project(const std::filesystem::path& folder) {
    m_catalog->set_local_sources_admitted(true);
    SourceConfig source;
    source.kind = SourceKind::Local;
    source.root = folder.string();
    save_project(source);
  }
  void set_policy(std::optional<std::uint32_t> keep_latest, bool incremental) {
    MUST(m_catalog->with_connection([&](sql::Connection& db) -> Result<void> {
      const std::optional<std::int64_t> keep = keep_latest ? std::optional<std::int64_t>(*keep_latest) : std::nullopt;
      TRY(db.execute("INSERT OR REPLACE INTO backup_policies(profile_id,keep_latest,incremental) VALUES(?1,?2,?3)",
                     kProject, keep, incremental ? 1 : 0));
      return ok();
    }));
  }

  // Starts and runs a job with `m_token` current, as the operation thread does.
  JobRun run_job() {
    JobRun run;
    {
      CancelScope scope(m_token);
      auto prepared = start_manual_backup(m_catalog, kProject, m_store);
      if (!prepared) {
        run.outcome = std::move(prepared).error();
        return run;
      }
      run.job.id = prepared->job.id;
      run.outcome = run_backup_job(
          m_catalog, std::move(*prepared), m_token,
          [&run](JobUpdate update) { run.updates.push_back(std::move(update)); }, m_steps);
    }
    run.job = job_row(run.job.id);
    run.log = MUST(read_job_log_tail(m_catalog->data_folder() / "logs", run.job.id)).entries;
    return run;
  }

  Job job_row(const std::string& id) {
    const std::string json = MUST(m_catalog->with_connection(
        [&](sql::Connection& db) { return db.query_one<std::string>("SELECT json FROM jobs WHERE id=?1", id); }));
    return MUST(decode_job(json));
  }
  std::int64_t count(std::string_view query) {
    return MUST(m_catalog->with_connection([&](sql::Connection& db) { return db.query_one<std::int64_t>(query); }));
  }
  Profile stored_project() {
    return MUST(m_catalog->with_connection([&](sql::Connection& db) { return load_profile(db, kProject); })).value();
  }

  // The statuses of the log's job-level events, in order.
  static std::vector<std::string> job_events(const JobRun& run) {
    std::vector<std::string> out;
    for (const Entry& entry : run.log) {
      if (entry.event.phase == "Job") out.emplace_back(entry.event.status.text());
    }
    return out;
  }
  static bool logged(const JobRun& run, std::string_view status, std::string_view reason) {
    for (const Entry& entry : run.log) {
      if (entry.event.status.text() == status && entry.event.reason == reason) return true;
    }
    return false;
  }

  UiLanguageScope m_english{kUiEnglish};
  testing::TempDir m_dir;
  std::shared_ptr<DesktopCatalog> m_catalog;
  std::shared_ptr<platform::fake::MemoryCredentialStore> m_store =
      std::make_shared<platform::fake::MemoryCredentialStore>();
  BackupSteps m_steps;
  CancelTokenPtr m_token = CancelToken::create();
};

}  // namespace moor::desktop::test

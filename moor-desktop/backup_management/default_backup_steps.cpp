#include "moor-desktop/backup_management/default_backup_steps.h"

#include "moor-core/database/direct/local_dump.h"
#include "moor-core/texts/app_texts.h"
#include "moor-desktop/deletion/retention.h"

namespace moor::desktop {
namespace {

Result<source::DumpFolder> dump_database(const DumpRequest& request) {
  if (request.database.transport != "direct") return source::source_kind_not_implemented();
  const auto progress = [&request](std::uint64_t bytes) {
    report_job_progress(request.reporter, bytes >> 20, request.database.max_megabytes, request.phase,
                        texts::kMib.str(), true);
  };
  database::DumpOutput output = TRY(database::dump_database_direct(request.database, request.password.view(), progress));
  return source::DumpFolder{std::move(output.folder), std::move(output.summary)};
}

}  // namespace

BackupSteps default_backup_steps(std::shared_ptr<platform::CredentialStore> store) {
  BackupSteps steps;
  steps.credential_store = std::move(store);
  steps.apply_retention = [](DesktopCatalog& catalog, std::string_view project_id, std::string_view snapshot_id,
                             std::uint32_t keep_latest) {
    return apply_retention(catalog, project_id, snapshot_id, keep_latest);
  };
  steps.database_dump = dump_database;
  return steps;
}

}  // namespace moor::desktop

#include "moor-core/snapshot/incremental/snapshot_step.h"

#include <utility>

#include "moor-core/cancel/cancel_token.h"
#include "moor-core/ftp/ftp_snapshot_source.h"
#include "moor-core/json/uuid.h"

namespace moor::snapshot {
namespace {

struct StepArguments {
  SnapshotSource& source;
  std::string_view profile_id;
  std::string_view source_kind;
  const std::filesystem::path& archive_folder;
  std::string_view snapshot_id;
  SnapshotProgress& progress;
  const SnapshotStepOptions& options;
};

void tell(const SnapshotStepOptions& options, SnapshotStage stage) {
  if (options.observer) options.observer(stage);
}

Result<StagedArchive> assemble(const StepArguments& a) {
  const bool sftp_walk = a.source.site_is_sftp();
  auto once = [&]() {
    return assemble_snapshot_archive(a.source, a.profile_id, a.source_kind, a.archive_folder, a.snapshot_id,
                                     sftp_walk, a.progress, a.options.assembly);
  };
  if (!a.source.has_ftp_part()) return once();
  // An FTP server that drops the connection mid-way costs a new assembly,
  // never a half archive: every attempt starts from a fresh staging file.
  const RetryPolicy policy = a.options.retry_sleep ? RetryPolicy(a.options.retry_sleep) : RetryPolicy();
  return ftp::build_ftp_snapshot_with_retry(once, policy);
}

Result<StagedArchive> build(const StepArguments& a, const std::optional<std::string>& base_id) {
  StagedArchive full = TRY(assemble(a));
  tell(a.options, SnapshotStage::Assembled);
  if (!base_id) return full;
  return make_incremental_archive(a.archive_folder, std::move(full), *base_id, a.options.incremental);
}

}  // namespace

Result<SnapshotArchive> create_snapshot_archive(SnapshotSource& source, std::string_view profile_id,
                                                std::string_view source_kind,
                                                const std::filesystem::path& archive_folder,
                                                std::string_view snapshot_id,
                                                const std::optional<std::string>& base_id,
                                                SnapshotProgress& progress, const SnapshotStepOptions& options) {
  TRY(check_cancelled());
  TRY(Uuid::parse(snapshot_id));
  TRY(source.check_storage_outside(archive_folder));
  const StepArguments arguments{source, profile_id, source_kind, archive_folder, snapshot_id, progress, options};
  StagedArchive archive = TRY(build(arguments, base_id));
  tell(options, SnapshotStage::Built);

  tell(options, SnapshotStage::FinishingToken);
  TRY(finish_current_token());
  tell(options, SnapshotStage::TokenFinished);
  TRY(archive.file.commit(storage::Replace::Never));
  tell(options, SnapshotStage::Published);
  return SnapshotArchive{archive.file.final_path(), std::move(archive.manifest)};
}

}  // namespace moor::snapshot

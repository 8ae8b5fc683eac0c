#include "moor-core/snapshot/incremental/snapshot_step.h"

#include <thread>
#include <utility>

#include "moor-core/base/thread_name.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/json/uuid.h"
#include "moor-core/storage/staged_file.h"
#include "moor-core/texts/archive_texts.h"

namespace moor::snapshot {
namespace {

struct StepArguments {
  SnapshotSource& source;
  std::string_view profile_id;
  const StoredKind<SourceKind>& source_kind;
  const std::filesystem::path& archive_folder;
  std::string_view snapshot_id;
  SnapshotProgress& progress;
  const ArchiveCheckTable& checks;
  const SnapshotStepOptions& options;
};

// A step that failed because its archive folder is gone (the folder deleted,
// the drive pulled) says so in the words the job start uses for it, whichever
// write, check or move met the loss first.
Error unless_folder_lost(Error error, const std::filesystem::path& archive_folder,
                         platform::FileSystem& file_system) {
  if (is_cancelled_error(error)) return error;
  Result<platform::FileStatus> folder = file_system.status(archive_folder);
  if (folder || folder.error().kind() != ErrorKind::NotFound) return error;
  return Error::format(ErrorKind::NotFound, texts::kArchiveFolderIsUnavailableConnectDriveOrChoose,
                       {{"e", folder.error().text()}});
}

void tell(const SnapshotStepOptions& options, SnapshotStage stage) {
  if (options.observer) options.observer(stage);
}

Result<StagedArchive> assemble(const StepArguments& a, const AssemblyOptions& options) {
  const bool walk = a.source.copies_while_walking();
  // A server that drops the connection mid-way costs a new assembly, never
  // a half archive: every attempt starts from a fresh staging file.
  const RetryPolicy policy = a.options.retry_sleep ? RetryPolicy(a.options.retry_sleep) : RetryPolicy();
  return assemble_with_retry_rule(
      a.source,
      [&] {
        return assemble_snapshot_archive(a.source, a.profile_id, a.source_kind, a.archive_folder, a.snapshot_id, walk,
                                         a.progress, a.checks, options);
      },
      policy);
}

// Reads and verifies the base chain on a thread of its own while the job's
// thread writes the full archive: the two passes share no data, so the
// incremental step costs little more than the full one. The thread runs
// under the job's cancel token; its errors are made again on the job's
// thread, in the job's language.
class BaseReadAhead {
 public:
  BaseReadAhead(const StepArguments& a, std::string base_id)
      : m_thread([this, folder = a.archive_folder, id = std::move(base_id), profile = std::string(a.profile_id),
                  kind = a.source_kind, &checks = a.checks, token = current_cancel_token()]() mutable {
          read(folder, id, profile, kind, checks, std::move(token));
        }) {}
  ~BaseReadAhead() {
    if (m_thread.joinable()) m_thread.join();
  }
  BaseReadAhead(const BaseReadAhead&) = delete;
  BaseReadAhead& operator=(const BaseReadAhead&) = delete;

  // Waits for the read; then the usable base or none, which stays with this
  // object. May be called again.
  const std::optional<ArchiveContents>& wait() {
    if (m_thread.joinable()) m_thread.join();
    return m_base;
  }
  // Whether the read ended because the job was stopped.
  bool cancelled() {
    wait();
    return m_cancelled;
  }

 private:
  void read(const std::filesystem::path& folder, const std::string& id, const std::string& profile,
            const StoredKind<SourceKind>& kind, const ArchiveCheckTable& checks, CancelTokenPtr token) {
    set_thread_name("quillmoor-base");
    try {
      const CancelScope scope(std::move(token));
      auto base = read_incremental_base(folder, id, profile, kind, checks);
      if (base) {
        m_base = std::move(*base);
      } else {
        m_cancelled = is_cancelled_error(base.error());
      }
    } catch (...) {
      m_base.reset();  // out of memory: the full archive is kept
    }
  }

  std::optional<ArchiveContents> m_base;  // written by the thread, read after join
  bool m_cancelled = false;
  std::thread m_thread;
};

Result<StagedArchive> build(const StepArguments& a, const std::optional<std::string>& base_id) {
  if (!base_id) {
    StagedArchive full = TRY(assemble(a, a.options.assembly));
    tell(a.options, SnapshotStage::Assembled);
    return full;
  }
  // The base is read while the source is listed; the copy waits for it, so
  // that it writes only what the base does not hold.
  BaseReadAhead ahead(a, *base_id);
  AssemblyOptions options = a.options.assembly;
  options.base = [&]() -> std::optional<ArchiveBase> {
    const std::optional<ArchiveContents>& base = ahead.wait();
    if (!base) return std::nullopt;
    return ArchiveBase{*base_id, &*base};
  };
  options.incremental_checkpoint = a.options.incremental.checkpoint;
  Result<StagedArchive> archive = assemble(a, options);
  ahead.wait();
  if (!archive) return archive.error();
  tell(a.options, SnapshotStage::Assembled);
  TRY(dependency_archive_path(a.archive_folder, *base_id));
  if (ahead.cancelled()) return Error::cancelled();
  return archive;
}

}  // namespace

Result<SnapshotArchive> create_snapshot_archive(SnapshotSource& source, std::string_view profile_id,
                                                const StoredKind<SourceKind>& source_kind,
                                                const std::filesystem::path& archive_folder,
                                                std::string_view snapshot_id,
                                                const std::optional<std::string>& base_id, SnapshotProgress& progress,
                                                const ArchiveCheckTable& checks, const SnapshotStepOptions& options) {
  TRY(check_cancelled());
  TRY(Uuid::parse(snapshot_id));
  TRY(source.check_storage_outside(archive_folder));
  const StepArguments arguments{source,      profile_id, source_kind, archive_folder,
                                snapshot_id, progress,   checks,      options};
  platform::FileSystem& file_system = *options.assembly.file_system;
  Result<StagedArchive> built = build(arguments, base_id);
  if (!built) return unless_folder_lost(std::move(built).error(), archive_folder, file_system);
  StagedArchive archive = std::move(*built);
  tell(options, SnapshotStage::Built);

  tell(options, SnapshotStage::FinishingToken);
  TRY(finish_current_token());
  tell(options, SnapshotStage::TokenFinished);
  if (Result<void> moved = archive.file.commit(storage::Replace::Never); !moved) {
    return unless_folder_lost(std::move(moved).error(), archive_folder, file_system);
  }
  tell(options, SnapshotStage::Published);
  return SnapshotArchive{archive.file.final_path(), std::move(archive.manifest)};
}

}  // namespace moor::snapshot

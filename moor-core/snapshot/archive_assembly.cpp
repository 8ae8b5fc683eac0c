#include "moor-core/snapshot/archive_assembly.h"

#include <chrono>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "moor-core/base/clock.h"
#include "moor-core/base/thread_name.h"
#include "moor-core/base/ui_language.h"
#include "moor-core/crypto/encoding.h"
#include "moor-core/snapshot/archive_file_name.h"
#include "moor-core/snapshot/archive_reader.h"
#include "moor-core/snapshot/archive_rebuild.h"
#include "moor-core/snapshot/checked_file_sink.h"
#include "moor-core/snapshot/inheritance_window.h"
#include "moor-core/snapshot/manifest_stream.h"
#include "moor-core/snapshot/snapshot_batches.h"
#include "moor-core/snapshot/written_archive_check.h"
#include "moor-core/storage/free_space.h"
#include "moor-core/texts/archive_texts.h"

namespace moor::snapshot {
namespace {

constexpr std::uint64_t kEstimateBase = 16384;
constexpr std::uint64_t kEstimatePerFile = 1024;
constexpr std::string_view kManifestName = "manifest.json";

// The files of the listing cut into groups that travel over the source's
// lanes or do not, and each group into chunks of at most `chunk` files.
// The path components of a file go once it is copied: its record holds the
// path from then on.
Result<void> copy_listed_files(SnapshotCopy& copy, std::span<SourceFile> files, std::size_t chunk) {
  const std::uint64_t total = files.size();
  std::size_t start = 0;
  while (start < files.size()) {
    const bool over_lanes = copy.source.copies_over_lanes(files[start]);
    std::size_t end = start + 1;
    while (end < files.size() && copy.source.copies_over_lanes(files[end]) == over_lanes) ++end;
    for (std::size_t at = start; at < end; at += chunk) {
      const std::size_t n = std::min(chunk, end - at);
      std::vector<FileRecord> records =
          TRY(run_snapshot_batches(copy.writer, copy.source, copy.written, copy.lanes, files.subspan(at, n),
                                   copy.manifest.files.size() + 1, total, copy.incremental));
      for (FileRecord& record : records) {
        copy.manifest.files.push_back(std::move(record));
        report_snapshot_progress(copy.progress, Copied{copy.manifest.files.size(), total});
      }
      for (SourceFile& copied : files.subspan(at, n)) std::vector<std::string>().swap(copied.relative_path);
    }
    start = end;
  }
  return ok();
}

// The size the archive would have without a base: the inherited entries put
// back, manifest.json without `base_id` and `inherited`. `incremental_bytes`
// and `manifest_entry_bytes` are the incremental archive's and its
// manifest's entry.
Result<std::uint64_t> full_archive_bytes(Manifest& manifest, std::uint64_t incremental_bytes,
                                         std::uint64_t manifest_entry_bytes) {
  std::uint64_t full = incremental_bytes - manifest_entry_bytes;
  for (const FileRecord& record : manifest.files) {
    if (manifest.inherited.contains(record.path))
      full += tar_entry_bytes(file_entry_name(record.path).size(), record.size);
  }
  std::optional<std::string> base_id = std::exchange(manifest.base_id, std::nullopt);
  std::set<std::string> inherited = std::exchange(manifest.inherited, {});
  // Measured as it would be written, never held whole.
  Result<ManifestStream> text = ManifestStream::open(manifest);
  manifest.base_id = std::move(base_id);
  manifest.inherited = std::move(inherited);
  if (!text) return text.error();
  return full + tar_entry_bytes(kManifestName.size(), text->size());
}

}  // namespace

std::string archive_staging_prefix(std::string_view snapshot_id) {
  return ".quillmoor-backup-" + std::string(snapshot_id) + "-";
}

Result<std::uint64_t> estimate_archive_size(std::span<const SourceFile> files) {
  const Error overflow = Error(texts::kArchiveSizeExceedsSupportedRange);
  std::uint64_t total = kEstimateBase;
  auto add = [&](std::uint64_t value) -> bool { return !__builtin_add_overflow(total, value, &total); };
  for (const SourceFile& file : files) {
    std::uint64_t path_bytes = 0;
    for (std::size_t i = 0; i < file.relative_path.size(); ++i) path_bytes += file.relative_path[i].size() + (i > 0);
    std::uint64_t rounded = 0;
    if (__builtin_add_overflow(file.size, tar_padding(file.size), &rounded)) return overflow;
    if (!add(path_bytes) || !add(rounded) || !add(kEstimatePerFile)) return overflow;
  }
  return total;
}

Result<void> write_manifest_entry(TarWriter& writer, Manifest& manifest) {
  const std::vector<crypto::Sha256Digest> digests = TRY(writer.take_digests());
  if (!digests.empty()) {
    std::size_t next = 0;
    for (FileRecord& record : manifest.files) {
      if (!record.sha256.empty()) continue;
      if (next == digests.size()) break;
      record.sha256 = crypto::hex_encode(digests[next++]);
    }
    if (next != digests.size()) return Error(ErrorKind::Other, "The archive's digests do not match its files");
  }
  // Written as it is encoded: a large manifest's text is never held whole.
  ManifestStream text = TRY(ManifestStream::open(manifest));
  TRY(writer.append(kManifestName, make_file_header(kManifestName, text.size(), 0), text.size(), text,
                    Error(ErrorKind::UnexpectedEof, "Entry data ended early")));
  return ok();
}

Result<StagedArchive> assemble_with_retry_rule(const SnapshotSource& source,
                                               const std::function<Result<StagedArchive>()>& assemble,
                                               const RetryPolicy& policy) {
  const std::optional<std::string_view> label = source.assembly_retry_label();
  if (!label) return assemble();
  return policy.run(*label, assemble);
}

Result<void> flush_and_check_archive(storage::StagedFile& staged, Manifest& manifest, const ArchiveContents* base,
                                     const ArchiveCheckTable& checks) {
  Result<void> flushed = ok();
  std::thread flusher([&flushed, &staged, language = current_ui_language()] {
    set_thread_name("quillmoor-flush");
    const UiLanguageScope scope(language);
    try {
      flushed = staged.writer().sync();
    } catch (...) {
      flushed = Error(ErrorKind::Other, "The archive could not be flushed to disk");
    }
  });
  Result<void> checked = check_written_archive(staged.staging_path(), manifest, base, checks);
  flusher.join();
  TRY(flushed);
  TRY(checked);
  return ok();
}

Result<StagedArchive> assemble_snapshot_archive(SnapshotSource& source, std::string_view profile_id,
                                                const StoredKind<SourceKind>& source_kind,
                                                const std::filesystem::path& archive_folder,
                                                std::string_view snapshot_id, bool walk, SnapshotProgress& progress,
                                                const ArchiveCheckTable& checks, const AssemblyOptions& options) {
  SourceListing listing;
  if (!walk) {
    listing = TRY(
        source.list_source_files([&](std::uint64_t found) { report_snapshot_progress(progress, Scanned{found}); }));
    report_snapshot_progress(progress, Copied{0, listing.files.size()});
    listing.files.shrink_to_fit();  // the listing grew by doubling; it lives through the copy
  }
  const std::uint64_t estimate = TRY(estimate_archive_size(listing.files));
  TRY(storage::check_free_space(archive_folder, estimate, options.probe));

  const std::filesystem::path final_path = archive_file_path(archive_folder, snapshot_id);
  storage::StagedFile staged = TRY(storage::StagedFile::create(final_path, archive_staging_prefix(snapshot_id),
                                                               options.probe, *options.file_system));
  Manifest manifest;
  manifest.format = 2;
  manifest.id = snapshot_id;
  manifest.profile_id = profile_id;
  manifest.created_at = TRY(wall_unix_seconds());
  manifest.source_kind = source_kind;
  manifest.consistency = source.consistency_note();
  manifest.excluded = std::move(listing.excluded);
  manifest.web = source.web_summary();
  manifest.database = source.database_summary();

  const TransferLanes lanes = TRY(source.prepare_download_lanes());
  const std::size_t chunk = lanes.lanes.empty() ? 1 : lanes.lanes.size();

  // An incremental archive leaves out what the base holds unchanged.
  const std::optional<ArchiveBase> base = options.base ? options.base() : std::nullopt;
  std::optional<Inheritance> inheritance;
  if (base) inheritance.emplace(base->contents->files);
  bool rebuild = false;
  std::uint64_t files_end = 0;

  manifest.files.reserve(listing.files.size());
  {
    // The writer, its blocks and its digest threads go before the check.
    CheckedFileSink sink(staged.writer());
    // An incremental copy keeps as many blocks in flight as a full one, and
    // the window's room beside them: the window has it while it holds the
    // unchanged candidates, the writer while it writes what the window does
    // not hold (new and resized files, a database dump), more blocks in
    // flight while the earlier ones are hashed.
    TarWriter writer(sink, base ? options.incremental_checkpoint : Checkpoint(), DigestTiming::Background,
                     kTarWriterBlocks, base ? InheritanceWindow::kDefaultBytes : 0);
    WrittenPaths written;
    std::optional<InheritanceWindow> window;
    if (inheritance) window.emplace(writer, *inheritance, manifest.files, options.incremental_checkpoint);
    SnapshotCopy copy{writer, source, written, lanes, manifest, progress, window ? &*window : nullptr};
    if (!walk) {
      TRY(copy_listed_files(copy, listing.files, chunk));
    } else {
      report_snapshot_progress(progress, Walked{0});
      SnapshotWalk walker(copy, chunk);
      TRY(source.walk_and_copy(walker));
      std::vector<SourceFile> none;
      TRY(flush_copy_batch(copy, none));
      report_snapshot_progress(progress, Copied{manifest.files.size(), manifest.files.size()});
    }
    if (window) TRY(window->settle());
    // What only the copy needed goes before the manifest is encoded and the
    // check builds its own index.
    written = WrittenPaths();
    std::vector<SourceFile>().swap(listing.files);
    TRY(source.check_time_limit());
    if (inheritance && inheritance->saves_data()) {
      manifest.base_id = base->id;
      manifest.inherited = inheritance->take_paths();
    }
    files_end = writer.position();
    TRY(write_manifest_entry(writer, manifest));
    TRY(writer.finish());
    if (manifest.base_id) {
      const std::uint64_t full =
          TRY(full_archive_bytes(manifest, writer.position(), writer.position() - 2 * kTarBlockSize - files_end));
      rebuild = writer.position() >= full;
    } else {
      // Only empty files were left out: they go back in.
      rebuild = inheritance && !inheritance->paths().empty();
    }
  }
  if (rebuild) {
    // In the same file, so that the job never needs room for two archives.
    std::set<std::string> inherited =
        manifest.base_id ? std::exchange(manifest.inherited, {}) : inheritance->take_paths();
    manifest.base_id.reset();
    TRY(rebuild_full_archive(staged, files_end, manifest, inherited, *base->contents,
                             options.incremental_checkpoint));
    TRY(flush_and_check_archive(staged, manifest, nullptr, checks));
    return StagedArchive{std::move(staged), std::move(manifest)};
  }

  TRY(flush_and_check_archive(staged, manifest, manifest.base_id ? base->contents : nullptr, checks));
  return StagedArchive{std::move(staged), std::move(manifest)};
}

}  // namespace moor::snapshot

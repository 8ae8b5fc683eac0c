#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "moor-core/base/text_pair.h"
#include "moor-core/records/archive_summaries.h"
#include "moor-core/scratch/scratch_dir.h"
#include "moor-core/snapshot/local_folder_source.h"

namespace moor::source {

// A folder that a step filled for the archive (the site capture, the S3
// objects, the Kubernetes configuration), packed as it lies and removed
// with everything in it when the source is dropped. Job thread only.
class StagingFolderSource final : public snapshot::LocalFolderSource {
 public:
  // A folder whose archive has a note of its own (S3 objects, Kubernetes
  // configuration): the note describes the whole archive, so it stays when
  // the folder is a bundle's site. The note is a constant of the program.
  StagingFolderSource(ScratchDir folder, TextPair note)
      : LocalFolderSource(folder.path()), m_folder(std::move(folder)), m_note(note) {}
  // An HTTP capture with the crawl's summary: the HTTP archive's note ("This
  // HTTP archive contains public responses ..."); as a bundle's site, the
  // bundle's note.
  StagingFolderSource(ScratchDir folder, WebSummary web)
      : LocalFolderSource(folder.path()), m_folder(std::move(folder)), m_web(std::move(web)) {}

  // The crawl's summary for an HTTP capture; none for other staging folders.
  [[nodiscard]] std::optional<WebSummary> web_summary() const override { return m_web; }
  [[nodiscard]] std::string consistency_note() const override;
  [[nodiscard]] std::string site_consistency_note(std::string bundle_note) const override;

 private:
  ScratchDir m_folder;
  std::optional<WebSummary> m_web;
  std::optional<TextPair> m_note;
};

// The database part of a bundle: the dump folder (a staging folder holding
// the dump, `metadata.json` and `RESTORE.txt`) and the dump's summary.
struct DumpFolder {
  ScratchDir folder;
  DatabaseSummary summary;
};

// A project with a database: a composition of two sources, the dump under
// the archive component "database" and the site's files, when the project
// has a site source, under "site". Every question about a file is routed by
// its first component to the part that holds it; questions about the whole
// copy (lanes, retry rule, time limit, walking) go to the site. The site may
// be any source: a bundle is listed first and copied after, unless its site
// is copied while walked; its site files go over the site's lanes. Dropping
// the bundle drops both parts. Job thread only.
class BundleSource final : public snapshot::SnapshotSource {
 public:
  BundleSource(DumpFolder dump, std::unique_ptr<snapshot::SnapshotSource> site)
      : m_dump(std::move(dump)), m_dump_files(m_dump.folder.path()), m_site(std::move(site)) {}

  // The site listed with `found` (files under "site"), then the dump folder
  // (under "database"); each part passes the end checks on its own, then
  // the whole. Failure: a part's listing error or an end check's text.
  Result<snapshot::SourceListing> list_source_files(const std::function<void(std::uint64_t)>& found) override;
  // Routed by the first component; "Missing site source" for "site" without
  // a site, the path rules' text for any other first component.
  Result<std::unique_ptr<snapshot::SourceFileReader>> open_source_file(const snapshot::SourceFile& file) override;
  [[nodiscard]] std::string copy_phase() const override;

  [[nodiscard]] std::optional<WebSummary> web_summary() const override;
  [[nodiscard]] std::optional<DatabaseSummary> database_summary() const override { return m_dump.summary; }
  // "One logical database dump. ..." without a site; with one, "Site files
  // and the database were copied separately ..." as the site gives it.
  [[nodiscard]] std::string consistency_note() const override;
  [[nodiscard]] std::optional<std::string_view> assembly_retry_label() const override;
  Result<void> check_storage_outside(const std::filesystem::path& storage) const override;
  Result<snapshot::TransferLanes> prepare_download_lanes() override;
  // Files under "site" as the site says; the dump's files never.
  [[nodiscard]] bool copies_over_lanes(const snapshot::SourceFile& file) const override;
  // The site's record of the file without its "site" component, under the
  // bundle's archive path.
  Result<BatchRecord> collect_batch_record(const snapshot::SourceFile& file) override;
  Result<void> check_time_limit() override;
  // A bundle whose site is copied while walked is copied so too.
  [[nodiscard]] bool copies_while_walking() const override;
  // The walking copy: the dump folder first (its dump file ahead of the
  // rest, files under "database", each copied at once), then the site walked
  // under "site" in batches of the lane count. Counts and the byte total
  // cover both parts. Failure: Unsupported when the site is not copied while
  // walked (nothing is copied then); the dump listing's, the walk's and the
  // copy's errors.
  Result<void> walk_and_copy(snapshot::SnapshotWalk& walk) override;

 private:
  DumpFolder m_dump;
  snapshot::LocalFolderSource m_dump_files;
  std::unique_ptr<snapshot::SnapshotSource> m_site;
};

}  // namespace moor::source

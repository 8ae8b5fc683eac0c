#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "moor-core/records/archive_summaries.h"
#include "moor-core/scratch/scratch_dir.h"
#include "moor-core/snapshot/local_folder_source.h"

namespace moor::source {

// A folder that a step filled for the archive (the site capture, the S3
// objects, the Kubernetes configuration), packed as it lies and removed
// with everything in it when the source is dropped. Job thread only.
class StagingFolderSource final : public snapshot::LocalFolderSource {
 public:
  explicit StagingFolderSource(ScratchDir folder, std::optional<WebSummary> web = std::nullopt)
      : LocalFolderSource(folder.path()), m_folder(std::move(folder)), m_web(std::move(web)) {}

  // The crawl's summary for an HTTP capture; none for other staging folders.
  [[nodiscard]] std::optional<WebSummary> web_summary() const override { return m_web; }

 private:
  ScratchDir m_folder;
  std::optional<WebSummary> m_web;
};

// The database part of a bundle: the dump folder (a staging folder holding
// the dump, `metadata.json` and `RESTORE.txt`) and the dump's summary.
struct DumpFolder {
  ScratchDir folder;
  DatabaseSummary summary;
};

// A project with a database: the dump under the archive component
// "database" and the site's files, when the project has a site source,
// under "site". Every question about a file is routed by its first
// component to the part that holds it. The site may be a staging folder, a
// local folder, an FTP or an SFTP connection. A bundle is listed first and
// copied after, except with an SFTP site, which is copied while it is
// walked; its FTP and SFTP files go over the site's lanes. Dropping the bundle drops both
// parts. Job thread only.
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
  [[nodiscard]] bool is_bundle() const override { return true; }
  [[nodiscard]] bool bundle_has_site() const override { return m_site != nullptr; }
  [[nodiscard]] bool is_ftp_item(const snapshot::SourceFile& file) const override;
  [[nodiscard]] bool is_sftp_item(const snapshot::SourceFile& file) const override;
  [[nodiscard]] bool has_ftp_part() const override { return m_site && m_site->has_ftp_part(); }
  Result<void> check_storage_outside(const std::filesystem::path& storage) const override;
  Result<snapshot::DownloadLanes> prepare_download_lanes() override;
  // The site's record of the file without its "site" component, under the
  // bundle's archive path.
  Result<BatchRecord> collect_batch_record(const snapshot::SourceFile& file) override;
  Result<void> check_time_limit() override;
  // A bundle whose site is SFTP is copied while its site is walked.
  [[nodiscard]] bool site_is_sftp() const override { return m_site && m_site->site_is_sftp(); }
  // The walking copy: the dump folder first (its dump file ahead of the
  // rest, files under "database", each copied at once), then the SFTP site
  // walked under "site" in batches of the lane count. Counts and the byte
  // total cover both parts. Failure: "Expected an SFTP source" when the site
  // is not SFTP; the dump listing's, the walk's and the copy's errors.
  Result<void> walk_and_copy_sftp_snapshot(snapshot::SnapshotWalk& walk) override;

 private:
  DumpFolder m_dump;
  snapshot::LocalFolderSource m_dump_files;
  std::unique_ptr<snapshot::SnapshotSource> m_site;
};

}  // namespace moor::source

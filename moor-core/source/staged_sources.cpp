/*
 * Joins a database dump folder and an optional site source into one source whose paths begin with
 * "database" or "site". Listing and walking put that component on, the per-file calls take it off
 * to find the part that answers, and archive paths the site hands back get it again. Lanes, the
 * retry label, the time limit and the storage check are the site's business, with a neutral answer
 * when there is no site. A staging folder adds its choice of consistency note, which a bundle asks
 * for through site_consistency_note.
 */
#include "moor-core/source/staged_sources.h"

#include <algorithm>
#include <string>
#include <utility>

#include "moor-core/snapshot/local_listing.h"
#include "moor-core/snapshot/walk_copy_stager.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-core/texts/database_texts.h"

namespace moor::source {
namespace {

// Both names are written into paths when files are listed and compared when a file comes back, so
// the two directions must share these constants.
constexpr std::string_view kSitePart = "site";
constexpr std::string_view kDatabasePart = "database";

// The file without its first component, when that component is `part`.
std::optional<snapshot::SourceFile> inside_part(const snapshot::SourceFile& file, std::string_view part) {
  // At least two components are required: "site" alone would leave an empty path after the erase.
  // The size test runs first, so front() is not called on an empty path.
  if (file.relative_path.size() < 2 || file.relative_path.front() != part) return std::nullopt;
  snapshot::SourceFile inner = file;
  inner.relative_path.erase(inner.relative_path.begin());
  return inner;
}

// Prefixes every path of the part and appends it to the whole, so a.html listed by the site
// becomes site/a.html.
void add_part(snapshot::SourceListing& whole, snapshot::SourceListing part, std::string_view name) {
  for (snapshot::SourceFile& file : part.files) {
    file.relative_path.insert(file.relative_path.begin(), std::string(name));
    whole.files.push_back(std::move(file));
  }
  // Excluded entries are plain strings, not component lists, so their prefix is joined with a
  // slash.
  for (std::string& excluded : part.excluded) whole.excluded.push_back(std::string(name) + "/" + excluded);
}

Error outside_bundle(const snapshot::SourceFile& file) {
  return Error(ErrorKind::InvalidInput, "Unsafe archive path: " + snapshot::archive_path_of(file));
}

}  // namespace

// Each constructor sets either m_note or m_web, so the two tests do not compete.
std::string StagingFolderSource::consistency_note() const {
  if (m_note) return m_note->str();
  if (m_web) return texts::kThisHttpArchiveContainsPublicResponsesAndExcludes.str();
  return LocalFolderSource::consistency_note();
}

// m_web is not consulted here: an HTTP capture takes the bundle's note, while a folder with a note
// of its own keeps it.
std::string StagingFolderSource::site_consistency_note(std::string bundle_note) const {
  if (m_note) return m_note->str();
  return bundle_note;
}

Result<snapshot::SourceListing> BundleSource::list_source_files(const std::function<void(std::uint64_t)>& found) {
  snapshot::SourceListing whole;
  // Only the site reports progress through `found`; the dump folder is listed without it.
  if (m_site) add_part(whole, TRY(m_site->list_source_files(found)), kSitePart);
  add_part(whole, TRY(snapshot::list_folder_files(m_dump.folder.path())), kDatabasePart);
  // The site was added first, yet the finished listing has the database files ahead, so the final
  // order is settled here and not by the calls above.
  TRY(snapshot::finish_source_listing(whole));
  return whole;
}

Result<std::unique_ptr<snapshot::SourceFileReader>> BundleSource::open_source_file(const snapshot::SourceFile& file) {
  if (auto inner = inside_part(file, kDatabasePart)) return m_dump_files.open_source_file(*inner);
  if (auto inner = inside_part(file, kSitePart)) {
    // Keeps a "site" path from reaching a null m_site, and tells that case apart from a path under
    // neither part.
    if (!m_site) return Error("Missing site source");
    return m_site->open_source_file(*inner);
  }
  return outside_bundle(file);
}

std::string BundleSource::copy_phase() const { return m_dump_files.copy_phase(); }

std::optional<WebSummary> BundleSource::web_summary() const {
  if (!m_site) return std::nullopt;
  std::optional<WebSummary> web = m_site->web_summary();
  // The site knows its entry point relative to itself: index.html is reported as site/index.html.
  if (web) web->entrypoint = std::string(kSitePart) + "/" + web->entrypoint;
  return web;
}

std::string BundleSource::consistency_note() const {
  if (!m_site) return texts::kOneLogicalDatabaseDumpSeeDatabaseMetadataJson.str();
  // The site receives the bundle's note and decides whether to return it or its own.
  return m_site->site_consistency_note(texts::kSiteFilesAndDatabaseWereCopiedSeparatelyWhile.str());
}

std::optional<std::string_view> BundleSource::assembly_retry_label() const {
  if (!m_site) return std::nullopt;
  return m_site->assembly_retry_label();
}

bool BundleSource::copies_over_lanes(const snapshot::SourceFile& file) const {
  auto inner = inside_part(file, kSitePart);
  return m_site && inner && m_site->copies_over_lanes(*inner);
}

bool BundleSource::copies_while_walking() const { return m_site && m_site->copies_while_walking(); }

Result<void> BundleSource::check_storage_outside(const std::filesystem::path& storage) const {
  if (!m_site) return ok();
  return m_site->check_storage_outside(storage);
}

Result<snapshot::TransferLanes> BundleSource::prepare_download_lanes() {
  // Without a site the lane set is empty, which agrees with copies_over_lanes answering false for
  // every file.
  if (!m_site) return snapshot::TransferLanes{};
  return m_site->prepare_download_lanes();
}

Result<BatchRecord> BundleSource::collect_batch_record(const snapshot::SourceFile& file) {
  auto inner = inside_part(file, kSitePart);
  if (!m_site || !inner) return SnapshotSource::collect_batch_record(file);
  BatchRecord record = TRY(m_site->collect_batch_record(*inner));
  record.archive_path = std::string(kSitePart) + "/" + record.archive_path;
  return record;
}

Result<void> BundleSource::check_time_limit() {
  if (!m_site) return ok();
  return m_site->check_time_limit();
}

Result<void> BundleSource::walk_and_copy(snapshot::SnapshotWalk& walk) {
  // Also guarantees that m_site is not null at walk_into below, since copies_while_walking is
  // false without a site.
  if (!copies_while_walking()) return snapshot::walk_unsupported();
  snapshot::WalkCopyStager stager(walk, *this);
  // The dump goes first, its dump file ahead of metadata.json and
  // RESTORE.txt, so that a restore reading the archive in order meets it
  // before anything else.
  snapshot::SourceListing dump = TRY(snapshot::list_folder_files(m_dump.folder.path()));
  // The summary holds an archive path such as database/shop.dump; only its last component,
  // shop.dump, is compared with the listed files.
  const std::string dump_name = std::filesystem::path(m_dump.summary.path).filename().string();
  // All files other than the dump compare as equal, so the stable sort keeps their order:
  // RESTORE.txt, metadata.json, shop.dump becomes shop.dump, RESTORE.txt, metadata.json.
  std::stable_sort(dump.files.begin(), dump.files.end(),
                   [&](const snapshot::SourceFile& a, const snapshot::SourceFile& b) {
                     return a.relative_path.back() == dump_name && b.relative_path.back() != dump_name;
                   });
  for (snapshot::SourceFile& file : dump.files) {
    // The stager was given the bundle as its source, and open_source_file routes by the first
    // component, so the prefix must be on before staging.
    file.relative_path.insert(file.relative_path.begin(), std::string(kDatabasePart));
    TRY(stager.stage_file(std::move(file)));
  }
  for (const std::string& excluded : dump.excluded) {
    TRY(stager.stage_excluded(std::string(kDatabasePart) + "/" + excluded));
  }
  TRY(m_site->walk_into(stager, kSitePart));
  // Reached only when both parts were staged without an error, as each TRY above returns early.
  return stager.finish();
}

}  // namespace moor::source

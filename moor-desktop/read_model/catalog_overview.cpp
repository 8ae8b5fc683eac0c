/*
 * Builds the read-only views the screens show: one overview of the whole catalog and pages of a
 * single project's archives. The overview's database rows are gathered in one hold of the catalog
 * connection, and the progress slot is locked only after that is released. Archives are ordered by
 * creation time and then id, both descending, in the SQL and in the sort done here, and paging
 * depends on that order being the same in both page queries.
 */
#include "moor-desktop/read_model/catalog_overview.h"

#include <algorithm>
#include <set>

#include "moor-core/base/utf8.h"
#include "moor-desktop/archive_settings/archive_folder.h"
#include "moor-desktop/catalog/desktop_catalog.h"
#include "moor-desktop/catalog/job_rows.h"
#include "moor-desktop/catalog/profile_rows.h"
#include "moor-desktop/deletion/retention.h"

namespace moor::desktop {
namespace {

// A sum over no rows is NULL in SQL; coalesce makes it 0 for an empty catalog.
constexpr std::string_view kTotals =
    "SELECT count(*), coalesce(sum(CAST(json_extract(json,'$.bytes') AS INTEGER)),0) FROM snapshots";

// Picks one archive per project through the inner query; projects without one give NULL and are
// filtered out.
constexpr std::string_view kLatestArchives =
    "SELECT (SELECT s.json FROM snapshots s WHERE json_extract(s.json,'$.profile_id')=p.id\n"
    "ORDER BY s.created_at DESC, s.id DESC LIMIT 1) AS latest FROM profiles p WHERE latest IS NOT NULL\n"
    "ORDER BY p.rowid";

// Asks for one row more than kArchivePageSize. The 51st is never shown and only tells that another
// page exists, so both limits must follow that constant.
constexpr std::string_view kFirstPage =
    "SELECT json FROM snapshots WHERE json_extract(json,'$.profile_id')=?1\n"
    "ORDER BY created_at DESC, id DESC LIMIT 51";
// Compares the pair as a whole. After a cursor of (200,'b') come (200,'a') and (199,'z'), but not
// (200,'c'), so archives of the same second are neither repeated nor skipped.
constexpr std::string_view kNextPage =
    "SELECT json FROM snapshots WHERE json_extract(json,'$.profile_id')=?1 AND (created_at,id)<(?2,?3)\n"
    "ORDER BY created_at DESC, id DESC LIMIT 51";

// Equal archives are newer in neither direction, as std::sort requires.
bool newer(const Snapshot& a, const Snapshot& b) {
  if (a.created_at != b.created_at) return a.created_at > b.created_at;
  return a.id > b.id;
}

Result<void> read_snapshots(sql::Connection& db, std::string_view query, std::vector<Snapshot>& out,
                            const auto&... args) {
  auto on_row = [&](const sql::Row& row) -> Result<void> {
    const std::string document = TRY(row.as<std::string>());
    // A document that fails to decode ends the query with its error; it isn't skipped.
    out.push_back(TRY(decode_snapshot(document)));
    return ok();
  };
  return db.for_each_row(query, on_row, args...);
}

Result<void> read_overview_rows(sql::Connection& db, const std::filesystem::path& data_folder,
                                CatalogOverview& overview, std::filesystem::path& folder) {
  overview.jobs = TRY(list_recent_jobs(db));
  auto [count, bytes] = TRY((db.query_one<std::tuple<std::int64_t, std::int64_t>>(kTotals)));
  overview.archive_count = static_cast<std::uint64_t>(count);
  // A negative sum is shown as 0; cast directly, -1 would become 18446744073709551615.
  overview.total_bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(bytes, 0));
  auto on_project = [&](const sql::Row& row) -> Result<void> {
    auto [document, has_archive] = TRY((row.as<std::tuple<std::string, bool>>()));
    Profile profile = TRY(decode_profile(document));
    overview.projects.push_back({adjust_loaded_profile(std::move(profile), has_archive), has_archive});
    return ok();
  };
  TRY(db.for_each_row(
      "SELECT p.json, EXISTS(SELECT 1 FROM snapshots s WHERE json_extract(s.json,'$.profile_id')=p.id)\n"
      "FROM profiles p ORDER BY p.rowid",
      on_project));
  overview.schedules = TRY(list_schedules(db));
  overview.policies = TRY(list_backup_policies(db));
  TRY(read_snapshots(db, kLatestArchives, overview.archives));
  // An archive has the id of the job that made it. The latest ones are already loaded, so only
  // listed jobs with an older archive need a query. If jobs A1 and A2 belong to one project and A2
  // is its latest, A1 is fetched here. A job without an archive adds nothing.
  std::set<std::string> seen;
  for (const Snapshot& s : overview.archives) seen.insert(s.id);
  for (const Job& job : overview.jobs) {
    if (seen.contains(job.id)) continue;
    std::vector<Snapshot> one;
    TRY(read_snapshots(db, "SELECT json FROM snapshots WHERE id=?1", one, job.id));
    for (Snapshot& s : one) {
      seen.insert(s.id);
      overview.archives.push_back(std::move(s));
    }
  }
  // The two groups were appended one after the other, so the list needs one common order.
  std::sort(overview.archives.begin(), overview.archives.end(), newer);
  folder = TRY(archive_folder(db, data_folder));
  return ok();
}

}  // namespace

Result<CatalogOverview> load_catalog_overview(DesktopCatalog& catalog) {
  CatalogOverview overview;
  std::filesystem::path folder;
  TRY(catalog.with_connection(
      [&](sql::Connection& db) { return read_overview_rows(db, catalog.data_folder(), overview, folder); }));
  {
    auto slot = TRY(catalog.progress_slot().lock());
    // The job may have ended or begun between the two reads. Progress is kept only if the jobs
    // already read list it as running, so the two parts of the overview agree.
    if (*slot && job_listed_as_running(overview.jobs, (*slot)->job_id)) overview.running_job_progress = **slot;
  }
  overview.version = MOOR_VERSION;
  overview.archive_folder = utf8_lossy(folder.native());
  const std::filesystem::path default_folder = default_archive_folder(catalog.data_folder());
  // Compares the real paths, not the lossy text. With both ends given, a folder that is only a
  // parent of the default doesn't match.
  overview.archive_folder_is_default =
      std::equal(folder.begin(), folder.end(), default_folder.begin(), default_folder.end());
  return overview;
}

Result<ArchivePage> list_project_archives_page(DesktopCatalog& catalog, std::string_view profile_id,
                                               const std::optional<ArchiveCursor>& cursor) {
  ArchivePage page;
  TRY(catalog.with_connection([&](sql::Connection& db) -> Result<void> {
    if (cursor) return read_snapshots(db, kNextPage, page.page_archives, profile_id, cursor->created_at, cursor->id);
    return read_snapshots(db, kFirstPage, page.page_archives, profile_id);
  }));
  // With 51 rows the list is cut to 50 first and the cursor taken from the 50th; taken from the
  // 51st, it would skip that archive. With exactly 50 rows there is no cursor.
  if (page.page_archives.size() > kArchivePageSize) {
    page.page_archives.resize(kArchivePageSize);
    const Snapshot& last = page.page_archives.back();
    page.next_cursor = ArchiveCursor{static_cast<std::int64_t>(last.created_at), last.id};
  }
  return page;
}

}  // namespace moor::desktop

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/records/job.h"
#include "moor-core/records/profile.h"
#include "moor-core/records/snapshot.h"
#include "moor-desktop/backup_schedule/backup_policy.h"
#include "moor-desktop/backup_schedule/backup_schedule.h"
#include "moor-desktop/catalog/running_job_progress.h"

namespace moor::desktop {

class DesktopCatalog;

// A project with whether it has at least one archive.
struct OverviewProject {
  Profile profile;
  bool has_archive = false;
};

// What the screens show of the catalog, read at once.
struct CatalogOverview {
  std::string archive_folder;  // lossy UTF-8
  bool archive_folder_is_default = false;
  std::uint64_t archive_count = 0;
  std::uint64_t total_bytes = 0;
  std::vector<OverviewProject> projects;  // insertion order
  std::vector<Snapshot> archives;         // latest per project + archives of listed jobs, newest first
  std::map<std::string, BackupSchedule> schedules;
  std::map<std::string, BackupPolicy> policies;
  std::vector<Job> jobs;  // newest 50 not acknowledged
  std::optional<JobProgress> running_job_progress;
  std::string version;
};

// Where a page of a project's archives ends.
struct ArchiveCursor {
  std::int64_t created_at = 0;
  std::string id;
  bool operator==(const ArchiveCursor&) const = default;
};

// At most 50 archives, newest first (created_at, then id, descending), and
// the cursor of the next page when more follow.
struct ArchivePage {
  std::vector<Snapshot> page_archives;
  std::optional<ArchiveCursor> next_cursor;
};

inline constexpr std::size_t kArchivePageSize = 50;

// Reads the overview under the catalog connection, then the progress slot
// (never both at once); the running job's progress is kept only when that
// job is listed as running. Failures: the poisoned-lock text; the Database
// or decoding error (nothing partial). Does not take the operation permit.
// Operation thread.
[[nodiscard]] Result<CatalogOverview> load_catalog_overview(DesktopCatalog& catalog);

// One page of a project's archives, strictly after `cursor` when given; an
// unknown project gives an empty page. Failures as above. Operation thread.
[[nodiscard]] Result<ArchivePage> list_project_archives_page(DesktopCatalog& catalog, std::string_view profile_id,
                                                             const std::optional<ArchiveCursor>& cursor);

}  // namespace moor::desktop

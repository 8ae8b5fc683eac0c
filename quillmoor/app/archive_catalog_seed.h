#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "moor-core/records/profile.h"
#include "moor-core/records/snapshot.h"
#include "moor-core/snapshot/incremental/snapshot_step.h"
#include "moor-core/snapshot/local_folder_source.h"
#include "moor-core/source/archive_check_table.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-desktop/catalog/desktop_catalog.h"
#include "moor-desktop/catalog/job_rows.h"
#include "moor-desktop/catalog/profile_rows.h"

// A data folder holding projects and real archives written by the snapshot
// writer, recorded in the catalog as a finished backup records them. Used
// before the window opens the catalog: close() gives the catalog's lock
// back.
namespace quillmoor::testing {

inline const std::string kShopId = "aaaaaaaa-0000-4000-8000-000000000001";
inline const std::string kBlogId = "bbbbbbbb-0000-4000-8000-000000000002";

// The archives of the catalog that add_shop_and_blog makes.
struct ShopArchives {
  moor::Snapshot base;
  moor::Snapshot incremental;         // on base
  std::vector<moor::Snapshot> later;  // oldest first
};

class ArchiveCatalogSeed {
 public:
  ArchiveCatalogSeed(const std::filesystem::path& data_dir, std::filesystem::path site)
      : m_site(std::move(site)), m_catalog(MUST(moor::desktop::open_desktop_catalog(data_dir))) {
    // Large enough that an archive on a base only inherits this file.
    moor::testing::write_file(m_site / "large.bin", std::string(256 * 1024, 'x'));
    moor::testing::write_file(m_site / "index.html", "<h1>shop</h1>");
  }

  const std::filesystem::path& site() const { return m_site; }
  std::filesystem::path archive_folder() const { return m_catalog->data_folder() / "archives"; }

  // A project of the connection (by default an SFTP server that is never
  // reached, with a confirmed host key).
  void add_project(const std::string& id, const std::string& name, std::optional<moor::SourceConfig> source = {}) {
    moor::Profile p;
    p.id = id;
    p.name = name;
    if (source) {
      p.source = *source;
    } else {
      p.source.kind = moor::SourceKind::Sftp;
      p.source.host = name + ".example";
      p.source.host_key = "SHA256:AAAA";
    }
    const std::string json = MUST(moor::write_profile_json(p));
    MUST(m_catalog->with_connection(
        [&](moor::desktop::sql::Connection& db) { return moor::desktop::upsert_profile_row(db, id, json); }));
  }

  // Writes the site as an archive of the project (incremental on `base`
  // when given) and records it with `created_at`.
  moor::Snapshot add_archive(const std::string& project, std::uint64_t created_at,
                             const std::optional<std::string>& base = std::nullopt, bool pinned = false) {
    std::filesystem::create_directories(archive_folder());
    moor::snapshot::LocalFolderSource source(m_site);
    moor::snapshot::SnapshotProgress progress;
    const std::string id = moor::Uuid::random().to_string();
    moor::snapshot::SnapshotArchive written =
        MUST(moor::snapshot::create_snapshot_archive(source, project, moor::SourceKind::Sftp, archive_folder(), id,
                                                     base, progress, moor::source::archive_check_table()));
    moor::Snapshot s;
    s.id = id;
    s.profile_id = project;
    s.created_at = created_at;
    s.bytes = std::filesystem::file_size(written.path);
    s.file_count = written.manifest.files.size();
    s.path = written.path.string();
    s.pinned = pinned;
    s.base_id = written.manifest.base_id;
    const std::string json = MUST(moor::encode_snapshot_json(s));
    MUST(m_catalog->with_connection([&](moor::desktop::sql::Connection& db) {
      return db
          .execute("INSERT INTO snapshots(id,created_at,json) VALUES(?1,?2,?3)", id,
                   static_cast<std::int64_t>(created_at), json)
          .transform([](std::int64_t) { return 0; });
    }));
    return s;
  }

  // Writes the site as an archive of `project` into `folder` without
  // recording it, as a file the catalog does not know.
  std::filesystem::path write_unrecorded_archive(const std::string& project, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    moor::snapshot::LocalFolderSource source(m_site);
    moor::snapshot::SnapshotProgress progress;
    return MUST(moor::snapshot::create_snapshot_archive(source, project, moor::SourceKind::Sftp, folder,
                                                        moor::Uuid::random().to_string(), std::nullopt, progress,
                                                        moor::source::archive_check_table()))
        .path;
  }

  // Two projects: "shop" with a full archive at `first`, one incremental on
  // it a minute later and 50 more an hour apart from a day later (two pages
  // of archives), and "blog" with one archive.
  ShopArchives add_shop_and_blog(std::uint64_t first, std::optional<moor::SourceConfig> shop_source = {}) {
    add_project(kShopId, "shop", std::move(shop_source));
    add_project(kBlogId, "blog");
    ShopArchives made;
    made.base = add_archive(kShopId, first);
    made.incremental = add_archive(kShopId, first + 60, made.base.id);
    for (std::uint64_t i = 0; i < 50; ++i) made.later.push_back(add_archive(kShopId, first + 86400 + i * 3600));
    add_archive(kBlogId, first + 50000);
    return made;
  }

  // Records `count` backups of the project that failed with `error`, as a
  // job that could not reach its server records them; their ids, oldest
  // first (the task list shows them newest first).
  std::vector<std::string> add_failed_backups(const std::string& project, int count, const std::string& error) {
    std::vector<std::string> ids;
    MUST(m_catalog->with_connection([&](moor::desktop::sql::Connection& db) -> moor::Result<void> {
      for (int i = 0; i < count; ++i) {
        moor::Job job = moor::desktop::new_job(moor::JobKind::Backup, project, std::nullopt, archive_folder());
        TRY(moor::desktop::save_job(db, job));
        TRY(moor::desktop::finish_job(db, job, error));
        ids.push_back(job.id);
      }
      return moor::ok();
    }));
    return ids;
  }

  void close() { m_catalog.reset(); }

 private:
  std::filesystem::path m_site;
  std::shared_ptr<moor::desktop::DesktopCatalog> m_catalog;
};

}  // namespace quillmoor::testing

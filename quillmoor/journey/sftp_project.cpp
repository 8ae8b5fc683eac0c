/*
 * Prepares a desktop catalog on disk before a window opens it, and reads the outcome back for a
 * test's assertions. The project and its daily schedule are stored first, then the schedule's next
 * date is moved into the past. Errors become test failures here instead of being returned, and a
 * failed ASSERT leaves just the helper, so its caller carries on unless it checks for a fatal
 * failure.
 */
#include "quillmoor/journey/sftp_project.h"

#include <gtest/gtest.h>

#include "moor-core/records/profile.h"
#include "moor-desktop/backup_schedule/backup_schedule.h"
#include "moor-desktop/catalog/profile_rows.h"
#include "moor-desktop/catalog/sqlite_connection.h"

namespace quillmoor::journey {

void save_due_sftp_project(const std::filesystem::path& data_dir, const moor::testing::SshdPeer& sshd,
                           std::uint16_t port, const std::filesystem::path& remote_root) {
  auto catalog = moor::desktop::open_desktop_catalog(data_dir);
  ASSERT_TRUE(catalog) << catalog.error().report();
  moor::Profile profile;
  profile.id = std::string(kSftpProjectId);
  profile.name = std::string(kSftpProjectName);
  profile.source = moor::testing::sftp_source_of(sshd, remote_root.string());
  // Set after the source is built from the server, so that connections go to the caller's port and
  // not straight to sshd.
  profile.source.port = port;
  moor::Result<std::string> json = moor::write_profile_json(profile);
  ASSERT_TRUE(json) << json.error().report();
  ASSERT_TRUE((*catalog)->with_connection([&](moor::desktop::sql::Connection& db) {
    return moor::desktop::upsert_profile_row(db, kSftpProjectId, *json);
  }));
  moor::desktop::ScheduleSetting daily;
  daily.run_at = moor::desktop::TimeOfDay::parse("00:00:00").value();
  ASSERT_TRUE(moor::desktop::save_schedule(**catalog, kSftpProjectId, daily));
  // Due since long ago: the first schedule tick after the window is idle
  // starts it.
  ASSERT_TRUE((*catalog)->with_connection([&](moor::desktop::sql::Connection& db) -> moor::Result<void> {
    // Must follow save_schedule: an UPDATE that matches no row still succeeds, and nothing would
    // become due.
    TRY(db.execute("UPDATE backup_schedules SET next_date='2001-01-01' WHERE profile_id=?1", kSftpProjectId));
    return moor::ok();
  }));
}

moor::Job job_row(moor::desktop::DesktopCatalog& catalog, std::string_view id) {
  moor::Result<std::string> json = catalog.with_connection([&](moor::desktop::sql::Connection& db) {
    return db.query_one<std::string>("SELECT json FROM jobs WHERE id=?1", id);
  });
  EXPECT_TRUE(json) << json.error().report();
  // EXPECT_TRUE does not leave the function, so this return keeps the failed result from being
  // dereferenced below.
  if (!json) return {};
  moor::Result<moor::Job> job = moor::decode_job(*json);
  EXPECT_TRUE(job) << job.error().report();
  return job ? *job : moor::Job{};
}

std::int64_t count_rows(moor::desktop::DesktopCatalog& catalog, std::string_view query) {
  moor::Result<std::int64_t> n =
      catalog.with_connection([&](moor::desktop::sql::Connection& db) { return db.query_one<std::int64_t>(query); });
  EXPECT_TRUE(n) << n.error().report();
  // No COUNT query can answer -1, so a failed query is not mistaken for an expected 0.
  return n ? *n : -1;
}

std::vector<std::filesystem::path> archive_files(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  // With the error code, a folder that cannot be opened gives an empty loop and so an empty
  // result. The order of entries is unspecified.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.path().extension() == ".tar") found.push_back(entry.path());
  return found;
}

}  // namespace quillmoor::journey

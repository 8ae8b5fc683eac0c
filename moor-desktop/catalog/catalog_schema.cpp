/*
 * Builds the catalog's tables and index as fixed SQL batches, run one after another on the
 * caller's connection. The first failing step ends the run, and the version number is written
 * last, so it is reached only when everything before it succeeded. IF NOT EXISTS leaves an
 * existing table as it is, so editing a column list here does not change catalogs that already
 * have that table.
 */
#include "moor-desktop/catalog/catalog_schema.h"

#include "moor-desktop/catalog/desktop_catalog.h"
#include "moor-desktop/catalog/project_attachment_migration.h"

namespace moor::desktop {
namespace {

// The index is on an expression: SQLite uses it only for queries that write the same json_extract
// call. Within a profile it runs newest first, with the id settling equal times.
constexpr std::string_view kSnapshotTables =
    "CREATE TABLE IF NOT EXISTS profiles(id TEXT PRIMARY KEY,json TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS snapshots(id TEXT PRIMARY KEY,created_at INTEGER NOT NULL,json TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS snapshots_history\n"
    "ON snapshots(json_extract(json,'$.profile_id'),created_at DESC,id DESC);"
    "DROP INDEX IF EXISTS snapshots_by_profile;";

constexpr std::string_view kJobTables =
    "CREATE TABLE IF NOT EXISTS jobs(id TEXT PRIMARY KEY,json TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS deleted_snapshots(id TEXT PRIMARY KEY);"
    "CREATE TABLE IF NOT EXISTS deleted_profiles(id TEXT PRIMARY KEY);";

constexpr std::string_view kSettingsTable =
    "CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY,value TEXT NOT NULL);";

// An interval of 0 or 65536 days is rejected by the database itself.
constexpr std::string_view kSchedulesTable =
    "CREATE TABLE IF NOT EXISTS backup_schedules(\n"
    "profile_id TEXT PRIMARY KEY, every_days INTEGER NOT NULL CHECK(every_days BETWEEN 1 AND 65535),\n"
    "run_at TEXT NOT NULL, next_date TEXT NOT NULL\n"
    ");";

// keep_latest may be NULL; incremental may not.
constexpr std::string_view kPoliciesTable =
    "CREATE TABLE IF NOT EXISTS backup_policies(\n"
    "profile_id TEXT PRIMARY KEY, keep_latest INTEGER, incremental INTEGER NOT NULL\n"
    ");";

// The key allows one account per service in a profile.
constexpr std::string_view kCredentialsTable =
    "CREATE TABLE IF NOT EXISTS profile_credentials(\n"
    "profile_id TEXT NOT NULL, service TEXT NOT NULL, account TEXT NOT NULL,\n"
    "PRIMARY KEY(profile_id, service)\n"
    ");";

}  // namespace

Result<void> create_backup_policies_table(sql::Connection& db) { return db.execute_batch(kPoliciesTable); }

Result<void> apply_catalog_schema(sql::Connection& db, const std::filesystem::path& data_folder) {
  TRY(db.execute_batch(kSnapshotTables));
  TRY(db.execute_batch(kJobTables));
  TRY(db.execute_batch(kSettingsTable));
  TRY(db.execute_batch(kSchedulesTable));
  TRY(create_backup_policies_table(db));
  TRY(db.execute_batch(kCredentialsTable));
  TRY(migrate_project_attachments(db, data_folder));  // creates project_attachments first
  return db.execute_batch("PRAGMA user_version = " + std::to_string(kCatalogSchemaVersion));
}

}  // namespace moor::desktop

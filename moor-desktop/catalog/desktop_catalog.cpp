/*
 * Opens a data folder's catalog in a fixed order: resolve the folder, take its lock, check the
 * file, open it with SQLite, then update the schema. The lock comes before the catalog file is
 * touched, so two openers cannot both change it. Each step returns early on failure, and what was
 * opened by then is closed by its owner's destructor. On success the lock and the connection move
 * into the DesktopCatalog.
 */
#include "moor-desktop/catalog/desktop_catalog.h"

#include <sys/stat.h>

#include <cerrno>

#include "moor-core/platform/file_lock.h"
#include "moor-core/storage/working_folder.h"
#include "moor-desktop/catalog/catalog_file_check.h"
#include "moor-desktop/catalog/catalog_schema.h"

namespace moor::desktop {
namespace {

constexpr TextPair kAnotherInstance{"Каталог уже открыт в другом экземпляре приложения «Дорби»",
                                    "Another instance of Дорби is using this catalog"};
constexpr TextPair kNewerCatalog{
    "Каталог создан более новой версией приложения «Дорби»; понижение версии запрещено",
    "A newer version of Дорби created this catalog. Open it with that version or later."};

// A folder that already exists counts as success and keeps its permissions; 0700 applies only to a
// new one.
Result<void> make_private_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return Error::from_errno(errno);
  return ok();
}

Result<std::filesystem::path> canonical_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(folder, ec);
  if (ec) return Error::from_errno(ec.value());
  return canonical;
}

Result<sql::Connection> open_catalog_database(const std::filesystem::path& path) {
  // Created here first so that the catalog (and the WAL files SQLite gives
  // the same mode) is private to the user.
  TRY(platform::open_file(path, platform::OpenMode::CreateOrKeep));
  return sql::Connection::open(path, sql::OpenMode::ReadWriteCreate);
}

// The version is read first because switching to WAL writes to the file, and a newer catalog must
// stay untouched: 4 is refused here, while 0 to 3 go on.
Result<void> bring_schema_up_to_date(sql::Connection& db, const std::filesystem::path& data_folder) {
  const std::uint32_t version = TRY(db.query_one<std::uint32_t>("PRAGMA user_version"));
  if (version > kCatalogSchemaVersion) return Error(kNewerCatalog);
  // SQLite cannot switch to WAL inside a transaction, so this runs before the schema's.
  TRY(db.execute_batch("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"));
  return db.transaction([&]() -> Result<void> { return apply_catalog_schema(db, data_folder); });
}

// Opens the catalog file and brings its schema up to date. A file that
// SQLite finds damaged gets the guidance of an unusable catalog, SQLite's
// text as its cause; the failed statements changed nothing in it.
Result<sql::Connection> open_catalog(const std::filesystem::path& data_folder) {
  const std::filesystem::path file = data_folder / kCatalogFileName;
  // Must come before open_catalog_database, which creates a missing file and would let SQLite fill
  // an empty one.
  TRY(check_catalog_file(data_folder));
  Result<sql::Connection> db = open_catalog_database(file);
  if (db) {
    Result<void> schema = bring_schema_up_to_date(*db, data_folder);
    // Replacing the value with the error also closes the connection.
    if (!schema) db = std::move(schema).error();
  }
  // Errors other than damage, such as a newer version, are returned unchanged.
  if (!db && sql::is_damaged_database(db.error())) return unusable_catalog_error(file, db.error());
  return db;
}

}  // namespace

DesktopCatalog::DesktopCatalog(std::filesystem::path data_folder, platform::FileHandle lock_file,
                               sql::Connection connection)
    : m_data_folder(std::move(data_folder)), m_lock_file(std::move(lock_file)), m_connection(std::move(connection)) {}

Result<platform::FileHandle> lock_catalog_folder(const std::filesystem::path& data_folder) {
  platform::FileHandle file = TRY(platform::open_lock_file(data_folder / "desktop-catalog.lock"));
  Result<void> locked = platform::try_lock_exclusive(file);
  if (!locked) return locked.error().context(kAnotherInstance);
  return file;
}

Result<std::shared_ptr<DesktopCatalog>> open_desktop_catalog(const std::filesystem::path& data_folder) {
  TRY(storage::ensure_not_symlink(data_folder));
  const std::filesystem::path folder = TRY(canonical_folder(data_folder));
  platform::FileHandle lock_file = TRY(lock_catalog_folder(folder));
  TRY(make_private_folder(folder / "archives"));
  // Declared after the lock, so an early return below closes the connection first and releases the
  // lock second.
  sql::Connection db = TRY(open_catalog(folder));
  TRY(storage::ensure_not_symlink(folder / "work"));
  return std::make_shared<DesktopCatalog>(folder, std::move(lock_file), std::move(db));
}

}  // namespace moor::desktop

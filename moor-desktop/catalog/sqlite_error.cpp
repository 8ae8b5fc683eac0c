#include "moor-desktop/catalog/sqlite_error.h"

#include <sqlite3.h>

namespace moor::desktop::sql {

Error sqlite_error(sqlite3* db, int rc) {
  // sqlite3_errmsg describes the most recent failure of the connection; when
  // rc did not come from it (or there is no connection) the generic text fits.
  std::string text = db != nullptr && sqlite3_extended_errcode(db) == rc ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  Error error(ErrorKind::Database, std::move(text));
  error.set_library_code(CodeLibrary::Sqlite, rc);
  const int primary = rc & 0xff;
  if (db != nullptr && (primary == SQLITE_IOERR || primary == SQLITE_FULL || primary == SQLITE_CANTOPEN)) {
    if (const int system = sqlite3_system_errno(db); system != 0) error.set_cause(Error::from_errno(system));
  }
  return error;
}

Error conversion_error(std::string text) { return Error(ErrorKind::Database, std::move(text)); }

bool is_damaged_database(const Error& error) {
  return error.find([](const Error& e) {
    const std::optional<long> code = e.code_of(CodeLibrary::Sqlite);
    if (!code) return false;
    const long primary = *code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
  }) != nullptr;
}

}  // namespace moor::desktop::sql

#pragma once

#include <string>

#include "moor-core/base/error.h"

struct sqlite3;

namespace moor::desktop::sql {

// The one place SQLite result codes become errors: kind Database, the
// connection's message (sqlite3_errmsg, or the code's generic text without a
// connection), the extended result code as CodeLibrary::Sqlite code. For I/O, disk-full and
// cannot-open codes the system error that SQLite met is added as the cause,
// so a full disk under the catalog reads as a full disk.
[[nodiscard]] Error sqlite_error(sqlite3* db, int rc);

// A typed read that does not fit its column (wrong type, NULL, out of range):
// kind Database with the given text.
[[nodiscard]] Error conversion_error(std::string text);

// Whether the error (or one of its causes) is SQLite finding that the file
// is no database or a damaged one (SQLITE_NOTADB, SQLITE_CORRUPT): the file
// itself is at fault, not the call.
[[nodiscard]] bool is_damaged_database(const Error& error);

}  // namespace moor::desktop::sql

/*
 * Reads typed columns, binds parameters and steps prepared statements, turning SQLite result codes
 * into errors. Reads check the stored type first, because SQLite would otherwise convert silently,
 * and refuse a mismatch. Binding copies text and blobs, so arguments need not outlive the call. A
 * Statement borrows its sqlite3_stmt from a StatementCache and returns it, cleaned, when
 * destroyed; the cache must therefore outlive it. Column indexes start at 0, parameter indexes at
 * 1.
 */
#include "moor-desktop/catalog/sqlite_statement.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include "moor-desktop/catalog/sqlite_error.h"
#include "moor-desktop/catalog/statement_cache.h"

namespace moor::desktop::sql {
namespace detail {
namespace {

std::string_view type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

// SQLite can return a null column name when it runs out of memory, and formatting a null pointer
// would fail.
Error wrong_type(sqlite3_stmt* stmt, int index) {
  const char* name = sqlite3_column_name(stmt, index);
  return conversion_error(fmt::format("Invalid column type {} at index: {}, name: {}",
                                      type_name(sqlite3_column_type(stmt, index)), index,
                                      name != nullptr ? name : ""));
}

// The index is checked first because SQLite leaves the result for a column out of range undefined.
// NULL is tested before the type so that it gets its own message instead of "Invalid column type
// Null".
Result<void> require(sqlite3_stmt* stmt, int index, int type) {
  if (index < 0 || index >= sqlite3_column_count(stmt)) {
    return conversion_error(fmt::format("Invalid column index: {}", index));
  }
  const int actual = sqlite3_column_type(stmt, index);
  if (actual == SQLITE_NULL && type != SQLITE_NULL) return null_column(index);
  if (actual != type) return wrong_type(stmt, index);
  return ok();
}

// Finds the connection through the statement, so the bind functions need no handle of their own.
Result<void> bound(sqlite3_stmt* stmt, int rc) {
  if (rc == SQLITE_OK) return ok();
  return sqlite_error(sqlite3_db_handle(stmt), rc);
}

}  // namespace

Result<std::string> read_text(sqlite3_stmt* stmt, int index) {
  TRY(require(stmt, index, SQLITE_TEXT));
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
  // The length comes from SQLite, not from a terminator, so text with embedded NUL characters is
  // kept whole. It is asked for after the text, as it counts the bytes of that UTF-8 form.
  return std::string(text != nullptr ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, index)));
}

Result<std::int64_t> read_integer(sqlite3_stmt* stmt, int index) {
  TRY(require(stmt, index, SQLITE_INTEGER));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt, index));
}

// Integers are accepted too, so a stored 2 reads as 2.0. Beyond 2^53 the conversion can round.
Result<double> read_real(sqlite3_stmt* stmt, int index) {
  if (sqlite3_column_type(stmt, index) == SQLITE_INTEGER) {
    return static_cast<double>(sqlite3_column_int64(stmt, index));
  }
  TRY(require(stmt, index, SQLITE_FLOAT));
  return sqlite3_column_double(stmt, index);
}

Result<std::vector<std::uint8_t>> read_blob(sqlite3_stmt* stmt, int index) {
  TRY(require(stmt, index, SQLITE_BLOB));
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, index));
  // A zero-length blob comes back as a null pointer with size 0, which gives an empty vector.
  return std::vector<std::uint8_t>(data, data + sqlite3_column_bytes(stmt, index));
}

bool is_null(sqlite3_stmt* stmt, int index) { return sqlite3_column_type(stmt, index) == SQLITE_NULL; }

Error integer_out_of_range(std::int64_t value, int index) {
  return conversion_error(fmt::format("Integer {} is out of range at index {}", value, index));
}

Error null_column(int index) { return conversion_error(fmt::format("Unexpected NULL value at index {}", index)); }

Result<void> bind_null(sqlite3_stmt* stmt, int index) { return bound(stmt, sqlite3_bind_null(stmt, index)); }

Result<void> bind_integer(sqlite3_stmt* stmt, int index, std::int64_t value) {
  return bound(stmt, sqlite3_bind_int64(stmt, index, value));
}

Result<void> bind_real(sqlite3_stmt* stmt, int index, double value) {
  return bound(stmt, sqlite3_bind_double(stmt, index, value));
}

Result<void> bind_text(sqlite3_stmt* stmt, int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite take its own copy at once, so the view may refer to a temporary.
  // The explicit length means no terminator is needed.
  return bound(stmt, sqlite3_bind_text64(stmt, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<void> bind_blob(sqlite3_stmt* stmt, int index, std::span<const std::uint8_t> value) {
  return bound(stmt, sqlite3_bind_blob64(stmt, index, value.data(), value.size(), SQLITE_TRANSIENT));
}

}  // namespace detail

Statement::Statement(Statement&& other) noexcept
    : m_cache(other.m_cache), m_sql(std::move(other.m_sql)), m_stmt(other.m_stmt) {
  // The emptied source skips its destructor's work; otherwise the same statement would enter the
  // cache twice.
  other.m_stmt = nullptr;
}

// Reset ends a query left half-read, and clearing the bindings keeps old values from reaching the
// next user of the same SQL. Both come before give_back, which may finalise the statement. An
// error from the reset is ignored, as step() has already reported it.
Statement::~Statement() {
  if (m_stmt == nullptr) return;
  sqlite3_reset(m_stmt);
  sqlite3_clear_bindings(m_stmt);
  m_cache->give_back(std::move(m_sql), m_stmt);
}

// True means a row is ready to be read, false that the statement has finished.
Result<bool> Statement::step() {
  const int rc = sqlite3_step(m_stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return sqlite_error(sqlite3_db_handle(m_stmt), rc);
}

// Steps to the end and discards any rows. The count belongs to the connection's latest INSERT,
// UPDATE or DELETE, so after another kind of statement, such as CREATE TABLE, it still shows the
// earlier one.
Result<std::int64_t> Statement::execute() {
  while (TRY(step())) {
  }
  return static_cast<std::int64_t>(sqlite3_changes64(sqlite3_db_handle(m_stmt)));
}

// Makes the statement ready to run again with its bindings kept. SQLite repeats the error of a
// failed last step here, so a failure does not mean that the reset itself went wrong.
Result<void> Statement::reset() {
  const int rc = sqlite3_reset(m_stmt);
  if (rc != SQLITE_OK) return sqlite_error(sqlite3_db_handle(m_stmt), rc);
  return ok();
}

}  // namespace moor::desktop::sql

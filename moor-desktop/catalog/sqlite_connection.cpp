/*
 * Opens SQLite connections, runs SQL on them, and keeps prepared statements for reuse. prepare()
 * lends a statement out of the cache, and the Statement hands it back when it is dropped, so a
 * text in use is absent from the cache meanwhile. The cache lives beside the database handle in a
 * heap-allocated Impl, whose address stays the same when the Connection is moved; borrowed
 * statements point into it and must be gone before it is. A Transaction holds just the raw handle
 * and ends through commit() or rollback(). SQLite failures become errors through sqlite_error.
 */
#include "moor-desktop/catalog/sqlite_connection.h"

#include <sqlite3.h>

#include "moor-desktop/catalog/statement_cache.h"

namespace moor::desktop::sql {

namespace detail {

// Removes the entry it returns, so a nested use of the same SQL misses and prepares its own
// statement instead of disturbing the one being stepped. The match is on the exact text, spaces
// included.
sqlite3_stmt* StatementCache::take(std::string_view sql) {
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    if (it->first == sql) {
      sqlite3_stmt* stmt = it->second;
      m_entries.erase(it);
      return stmt;
    }
  }
  return nullptr;
}

// The cache owns the statement from here on. The newest goes to the front and the surplus is
// finalised from the back: with a capacity of 16, a 17th entry pushes out the one returned longest
// ago. One text can appear twice after nested use.
void StatementCache::give_back(std::string sql, sqlite3_stmt* stmt) {
  m_entries.emplace_front(std::move(sql), stmt);
  while (m_entries.size() > m_capacity) {
    sqlite3_finalize(m_entries.back().second);
    m_entries.pop_back();
  }
}

void StatementCache::clear() {
  for (auto& entry : m_entries) sqlite3_finalize(entry.second);
  m_entries.clear();
}

}  // namespace detail

struct Connection::Impl {
  sqlite3* db = nullptr;
  detail::StatementCache cache{kStatementCacheSize};

  // Cached statements are finalised first, since they belong to the connection closed below.
  ~Impl() {
    cache.clear();
    // close_v2 defers the close until any statement still alive is finalised.
    if (db != nullptr) sqlite3_close_v2(db);
  }
};

Connection::Connection(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Connection::Connection(Connection&&) noexcept = default;
// Assigning over an open connection destroys its old Impl and so closes that database.
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

Result<Connection> Connection::open(const std::filesystem::path& path, OpenMode mode) {
  int flags = SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  flags |= mode == OpenMode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  auto impl = std::make_unique<Impl>();
  const int rc = sqlite3_open_v2(path.c_str(), &impl->db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open still hands back a connection that carries the message.
    return sqlite_error(impl->db, rc);
  }
  // Extended codes tell, for example, a primary-key conflict from other constraint failures, and
  // sqlite_error compares them with the connection's last extended code.
  sqlite3_extended_result_codes(impl->db, 1);
  if (const int busy = sqlite3_busy_timeout(impl->db, kBusyTimeoutMs); busy != SQLITE_OK) {
    return sqlite_error(impl->db, busy);
  }
  return Connection(std::move(impl));
}

Result<void> Connection::execute_batch(std::string_view sql) {
  // sqlite3_exec needs a terminated string.
  const std::string text(sql);
  char* message = nullptr;
  const int rc = sqlite3_exec(m_impl->db, text.c_str(), nullptr, nullptr, &message);
  sqlite3_free(message);  // the same text is available from sqlite3_errmsg
  if (rc != SQLITE_OK) return sqlite_error(m_impl->db, rc);
  return ok();
}

// The persistent flag tells SQLite that the statement will be kept for long. Text after the first
// statement is not run; use execute_batch for several.
Result<Statement> Connection::prepare(std::string_view sql) {
  if (sqlite3_stmt* cached = m_impl->cache.take(sql)) return Statement(&m_impl->cache, std::string(sql), cached);
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v3(m_impl->db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                    &stmt, nullptr);
  if (rc != SQLITE_OK) return sqlite_error(m_impl->db, rc);
  // SQLite reports success with a null statement for empty text or a lone comment, for example "--
  // note".
  if (stmt == nullptr) return Error(ErrorKind::Database, "The SQL text holds no statement");
  return Statement(&m_impl->cache, std::string(sql), stmt);
}

// Deferred means that no lock is taken until the first statement reads or writes.
Result<Transaction> Connection::begin() {
  TRY(execute_batch("BEGIN DEFERRED"));
  return Transaction(m_impl->db);
}

std::int64_t Connection::changes() const { return sqlite3_changes64(m_impl->db); }
std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(m_impl->db); }
// SQLite switches autocommit off between BEGIN and the end of the transaction.
bool Connection::in_transaction() const { return sqlite3_get_autocommit(m_impl->db) == 0; }
sqlite3* Connection::handle() const { return m_impl->db; }

Error Connection::no_rows_error() { return Error(ErrorKind::Database, "Query returned no rows"); }

// The handle is cleared only on success. A commit refused as busy leaves the transaction open, and
// rollback() can still end it.
Result<void> Transaction::commit() {
  const int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return sqlite_error(m_db, rc);
  m_db = nullptr;
  return ok();
}

// Does nothing after a successful commit or an earlier rollback, so calling it twice is harmless.
void Transaction::rollback() {
  if (m_db == nullptr) return;
  // After some errors SQLite has already rolled back by itself.
  if (sqlite3_get_autocommit(m_db) == 0) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
  m_db = nullptr;
}

}  // namespace moor::desktop::sql

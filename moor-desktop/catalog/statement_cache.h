#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <utility>

struct sqlite3_stmt;

namespace moor::desktop::sql::detail {

// The prepared statements a connection keeps for reuse, most recently given
// back first; beyond the capacity the oldest is finalised. A statement in use
// is out of the cache, so the same SQL used twice at once gets two
// statements. Owned by the connection; used by its one thread.
class StatementCache {
 public:
  explicit StatementCache(std::size_t capacity) : m_capacity(capacity) {}
  ~StatementCache() { clear(); }
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // A cached statement for sql, or null.
  sqlite3_stmt* take(std::string_view sql);
  // Keeps a reset statement for later.
  void give_back(std::string sql, sqlite3_stmt* stmt);
  // Finalises every cached statement.
  void clear();

 private:
  std::size_t m_capacity;
  std::list<std::pair<std::string, sqlite3_stmt*>> m_entries;
};

}  // namespace moor::desktop::sql::detail

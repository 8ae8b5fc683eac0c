#pragma once

#include "moor-core/base/result.h"

struct sqlite3;

namespace moor::desktop::sql {

// An open transaction ("BEGIN DEFERRED" ... "COMMIT"), rolled back when it is
// dropped before commit: on an error return, an early return or an exception.
// Made by Connection::begin; must not outlive its connection. Move-only.
class Transaction {
 public:
  Transaction(Transaction&& other) noexcept : m_db(other.m_db) { other.m_db = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() { rollback(); }

  // Runs "COMMIT". Failure: the Database error; the transaction is then
  // rolled back when this object is dropped (or at once when SQLite already
  // ended it).
  [[nodiscard]] Result<void> commit();
  // Runs "ROLLBACK" now (errors ignored: SQLite may have rolled back itself).
  void rollback();

 private:
  friend class Connection;
  explicit Transaction(sqlite3* db) : m_db(db) {}
  sqlite3* m_db;
};

}  // namespace moor::desktop::sql

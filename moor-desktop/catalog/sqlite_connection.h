#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-desktop/catalog/sqlite_error.h"
#include "moor-desktop/catalog/sqlite_statement.h"
#include "moor-desktop/catalog/sqlite_transaction.h"

struct sqlite3;

namespace moor::desktop::sql {

enum class OpenMode : std::uint8_t {
  ReadWriteCreate,  // read-write, the file created when missing
  ReadOnly,         // an existing file, read only
};

// One SQLite connection: URI file names allowed, no per-connection mutex of
// SQLite's own (whoever shares a connection serialises its use, the catalog
// through its connection mutex), a busy time-out of 5000 ms, and a cache of up
// to 16 prepared statements. Move-only; closed when dropped (statements
// borrowed from it must be dropped first). One thread at a time.
//
//   Connection db = TRY(Connection::open(path, OpenMode::ReadWriteCreate));
//   TRY(db.execute("INSERT INTO settings(key,value) VALUES(?1,?2)", key, value));
//   auto value = TRY(db.query_optional<std::string>("SELECT value FROM settings WHERE key=?1", key));
//   Transaction tx = TRY(db.begin());  ...  TRY(tx.commit());
class Connection {
 public:
  static constexpr int kBusyTimeoutMs = 5000;
  static constexpr std::size_t kStatementCacheSize = 16;

  // Failure: the Database error of sqlite3_open_v2 or of the busy time-out.
  [[nodiscard]] static Result<Connection> open(const std::filesystem::path& path, OpenMode mode);

  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();

  // Runs one or more statements separated by ";" (no parameters, rows are
  // discarded). Failure: the Database error of the first failing statement;
  // the ones before it stay done.
  [[nodiscard]] Result<void> execute_batch(std::string_view sql);

  // A statement for one SQL text (taken from the cache when there).
  // Failure: the Database error of preparing it.
  [[nodiscard]] Result<Statement> prepare(std::string_view sql);

  // Runs a statement with its arguments bound to ?1, ?2, ... and returns the
  // number of rows it changed.
  template <class... A>
  [[nodiscard]] Result<std::int64_t> execute(std::string_view sql, const A&... args) {
    Statement stmt = TRY(prepare_bound(sql, args...));
    return stmt.execute();
  }

  // The first row as T (scalar or std::tuple); no row is a Database error
  // "Query returned no rows".
  template <class T, class... A>
  [[nodiscard]] Result<T> query_one(std::string_view sql, const A&... args) {
    std::optional<T> value = TRY(query_optional<T>(sql, args...));
    if (!value) return no_rows_error();
    return std::move(*value);
  }
  // The first row as T, or nothing when there is no row.
  template <class T, class... A>
  [[nodiscard]] Result<std::optional<T>> query_optional(std::string_view sql, const A&... args) {
    Statement stmt = TRY(prepare_bound(sql, args...));
    if (!TRY(stmt.step())) return std::optional<T>();
    return std::optional<T>(TRY(stmt.row().as<T>()));
  }
  // Every row as T, in the order of the query.
  template <class T, class... A>
  [[nodiscard]] Result<std::vector<T>> query_all(std::string_view sql, const A&... args) {
    Statement stmt = TRY(prepare_bound(sql, args...));
    std::vector<T> rows;
    while (TRY(stmt.step())) rows.push_back(TRY(stmt.row().as<T>()));
    return rows;
  }
  // Calls on_row(const Row&) -> Result<void> for every row; its first error
  // ends the query and is returned.
  template <class F, class... A>
  [[nodiscard]] Result<void> for_each_row(std::string_view sql, F&& on_row, const A&... args) {
    Statement stmt = TRY(prepare_bound(sql, args...));
    while (TRY(stmt.step())) TRY(on_row(stmt.row()));
    return ok();
  }

  // Begins a transaction with "BEGIN DEFERRED"; it rolls back unless
  // committed. Failure: the Database error.
  [[nodiscard]] Result<Transaction> begin();
  // Runs body() -> Result<T> inside a transaction, committing when it
  // succeeds and rolling back on its error (or an exception).
  template <class F>
  auto transaction(F&& body) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    Result<Transaction> tx = begin();
    if (!tx) return R(std::move(tx).error());
    R result = body();
    if (!result.has_value()) return result;
    Result<void> committed = tx->commit();
    if (!committed) return R(std::move(committed).error());
    return result;
  }

  // Rows changed by the most recent INSERT, UPDATE or DELETE.
  [[nodiscard]] std::int64_t changes() const;
  [[nodiscard]] std::int64_t last_insert_rowid() const;
  // True while a transaction is open.
  [[nodiscard]] bool in_transaction() const;
  [[nodiscard]] sqlite3* handle() const;

 private:
  struct Impl;
  explicit Connection(std::unique_ptr<Impl> impl);
  static Error no_rows_error();

  template <class... A>
  Result<Statement> prepare_bound(std::string_view sql, const A&... args) {
    Statement stmt = TRY(prepare(sql));
    TRY(stmt.bind_all(args...));
    return stmt;
  }

  std::unique_ptr<Impl> m_impl;
};

}  // namespace moor::desktop::sql

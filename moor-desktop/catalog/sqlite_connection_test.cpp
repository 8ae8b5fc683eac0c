/*
 * Exercises the SQLite wrapper against a real database file: typed reads, parameter binding,
 * transactions and statement reuse. Each test starts from a fresh three-row table whose values are
 * chosen to hit the limits of the reads: a negative number, one beyond 32 bits, and NULLs. Row
 * counts taken afterwards show whether a change was kept or rolled back.
 */
#include "moor-desktop/catalog/sqlite_connection.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <stdexcept>

#include "moor-core/testing/temp_dir.h"

namespace moor::desktop::sql {
namespace {

class SqliteConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The connection sits in an optional because it has no default constructor and can only come
    // from open().
    m_db.emplace(MUST(Connection::open(m_dir / "test.sqlite", OpenMode::ReadWriteCreate)));
    // 4294967296 is 2^32, one more than a 32-bit unsigned integer can hold.
    ASSERT_TRUE(db().execute_batch("CREATE TABLE t(k TEXT PRIMARY KEY, n INTEGER, r REAL);"
                                   "INSERT INTO t VALUES('neg',-1,NULL),('big',4294967296,1.5),('one',1,NULL);")
                    .has_value());
  }
  Connection& db() { return *m_db; }
  std::int64_t count() { return MUST(db().query_one<std::int64_t>("SELECT count(*) FROM t")); }

  testing::TempDir m_dir;
  std::optional<Connection> m_db;
};

TEST_F(SqliteConnectionTest, TypedReadsRefuseValuesThatDoNotFit) {
  EXPECT_EQ(MUST(db().query_one<std::string>("SELECT k FROM t WHERE n=?1", 1)), "one");
  EXPECT_EQ(MUST(db().query_one<std::uint64_t>("SELECT n FROM t WHERE k=?1", "big")), 4294967296u);
  // Any non-zero integer should read as true; -1 shows that the sign does not matter.
  EXPECT_TRUE(MUST(db().query_one<bool>("SELECT n FROM t WHERE k='neg'")));
  EXPECT_EQ(MUST(db().query_one<std::optional<double>>("SELECT r FROM t WHERE k='one'")), std::nullopt);
  auto row = MUST(db().query_one<std::tuple<std::string, std::int64_t, std::optional<double>>>(
      "SELECT k,n,r FROM t WHERE k='big'"));
  EXPECT_EQ(row, std::make_tuple(std::string("big"), std::int64_t{4294967296}, std::optional<double>(1.5)));

  // The reads run while the table is being built; the loop below only inspects their results.
  struct Case {
    const char* name;
    Result<std::uint32_t> read;
    std::string text;
  };
  const Case cases[] = {
      {"negative into unsigned", db().query_one<std::uint32_t>("SELECT n FROM t WHERE k='neg'"),
       "Integer -1 is out of range at index 0"},
      {"too big for 32 bits", db().query_one<std::uint32_t>("SELECT n FROM t WHERE k='big'"),
       "Integer 4294967296 is out of range at index 0"},
      {"NULL without optional", db().query_one<std::uint32_t>("SELECT r FROM t WHERE k='one'"),
       "Unexpected NULL value at index 0"},
      {"text is not a number", db().query_one<std::uint32_t>("SELECT k FROM t WHERE k='one'"),
       "Invalid column type Text at index: 0, name: k"},
      {"no row", db().query_one<std::uint32_t>("SELECT n FROM t WHERE k='none'"), "Query returned no rows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.read.has_value());
    EXPECT_EQ(c.read.error().kind(), ErrorKind::Database);
    EXPECT_EQ(c.read.error().text(), c.text);
  }
  // SQLite itself would turn the integer 1 into the text "1"; the typed read refuses the
  // conversion.
  EXPECT_FALSE(db().query_one<std::string>("SELECT n FROM t WHERE k='one'").has_value());
  EXPECT_EQ(MUST(db().query_optional<std::string>("SELECT k FROM t WHERE k='none'")), std::nullopt);
}

TEST_F(SqliteConnectionTest, BindsNumberedParametersAndRefusesUnrepresentableOnes) {
  const std::optional<std::string> none;
  // The empty optional is bound as NULL, and the result is the number of rows changed.
  EXPECT_EQ(MUST(db().execute("INSERT INTO t VALUES(?1,?2,?3)", std::string("x"), 7u, none)), 1);
  EXPECT_EQ(MUST(db().query_one<std::int64_t>("SELECT n FROM t WHERE k=?1", "x")), 7);
  // SQLite integers are signed 64-bit, so UINT64_MAX has no representation and the statement is
  // refused without storing a row. That is why the insert of 'y' below can succeed.
  Result<std::int64_t> big = db().execute("INSERT INTO t VALUES('y',?1,NULL)", UINT64_MAX);
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().kind(), ErrorKind::Database);
  // A failed statement leaves its cached copy reusable.
  EXPECT_EQ(MUST(db().execute("INSERT INTO t VALUES('y',?1,NULL)", 5)), 1);

  Result<std::int64_t> bad = db().execute("INSERT INTO t VALUES('x',1,NULL)");  // duplicate key
  ASSERT_FALSE(bad.has_value());
  // The precise code, rather than plain SQLITE_CONSTRAINT, depends on extended result codes being
  // switched on for the connection.
  EXPECT_EQ(bad.error().code_of(CodeLibrary::Sqlite), SQLITE_CONSTRAINT_PRIMARYKEY);
  EXPECT_EQ(bad.error().text(), "UNIQUE constraint failed: t.k");
  Result<Statement> syntax = db().prepare("SELEC 1");
  ASSERT_FALSE(syntax.has_value());
  EXPECT_EQ(syntax.error().text(), "near \"SELEC\": syntax error");
}

TEST_F(SqliteConnectionTest, TransactionsRollBackOnEveryWayOut) {
  {
    // The transaction ends with this block, and the delete inside it must be visible to no later
    // query.
    Transaction tx = MUST(db().begin());
    ASSERT_TRUE(db().execute("DELETE FROM t").has_value());
    EXPECT_TRUE(db().in_transaction());
  }  // dropped without commit
  EXPECT_FALSE(db().in_transaction());
  EXPECT_EQ(count(), 3);

  // The delete succeeds before the body fails, so there is real work to undo: the count must
  // return from 2 to 3.
  Result<void> failed = db().transaction([&]() -> Result<void> {
    TRY(db().execute("DELETE FROM t WHERE k='neg'"));
    return Error("stopped half-way");
  });
  EXPECT_FALSE(failed.has_value());
  EXPECT_EQ(count(), 3);

  // The exception passes through transaction() to the caller, and unwinding drops the open
  // Transaction, which rolls back.
  EXPECT_THROW(db().transaction([&]() -> Result<void> {
    (void)db().execute("DELETE FROM t");
    throw std::runtime_error("unexpected");
  }),
               std::runtime_error);
  EXPECT_FALSE(db().in_transaction());
  EXPECT_EQ(count(), 3);

  // The same delete with a successful body is committed, leaving 3 - 1 = 2 rows.
  ASSERT_TRUE(db().transaction([&]() -> Result<void> {
                    TRY(db().execute("DELETE FROM t WHERE k='neg'"));
                    return ok();
                  })
                  .has_value());
  EXPECT_EQ(count(), 2);
}

TEST_F(SqliteConnectionTest, StatementsAreReusedAndNestedUseGetsItsOwn) {
  // The same SQL while an earlier statement of it is still stepping.
  std::vector<std::string> pairs;
  // The outer statement is out of the cache while it steps, so the inner query of the same text
  // gets another one. Sharing a single statement would let the inner query use up the outer one's
  // rows; instead each of the three outer rows sees all three inner ones.
  ASSERT_TRUE(db().for_each_row("SELECT k FROM t ORDER BY k",
                                [&](const Row& outer) -> Result<void> {
                                  const std::string k = TRY(outer.get<std::string>(0));
                                  const auto inner = TRY(db().query_all<std::string>("SELECT k FROM t ORDER BY k"));
                                  pairs.push_back(k + ":" + std::to_string(inner.size()));
                                  return ok();
                                })
                  .has_value());
  EXPECT_EQ(pairs, (std::vector<std::string>{"big:3", "neg:3", "one:3"}));
  // More distinct statements than the cache holds.
  for (int i = 0; i < 40; ++i) {
    // The number is part of the SQL text, so these are 40 different statements for a cache of 16,
    // and older ones are finalised along the way. The bound 1 makes the last of them 39 + 1 = 40.
    EXPECT_EQ(MUST(db().query_one<int>("SELECT " + std::to_string(i) + " + ?1", 1)), i + 1);
  }
}

}  // namespace
}  // namespace moor::desktop::sql

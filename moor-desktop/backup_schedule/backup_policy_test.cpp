/*
 * Checks both policy reads against a small database made afresh for each test. Every table content
 * is read through collect_policy_rows and query_policy_row alike, so the two cannot drift apart in
 * how they decode a row.
 */
#include "moor-desktop/backup_schedule/backup_policy.h"

#include <gtest/gtest.h>

#include "moor-core/testing/temp_dir.h"

namespace moor::desktop {
namespace {

class PolicyRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_db.emplace(MUST(sql::Connection::open(m_dir / "catalog.sqlite", sql::OpenMode::ReadWriteCreate)));
    // The table has no CHECK constraints, so the tests can store values that the readers must
    // refuse.
    MUST(m_db->execute_batch(
        "CREATE TABLE backup_policies(profile_id TEXT PRIMARY KEY, keep_latest INTEGER, incremental INTEGER NOT NULL)"));
  }
  void insert(std::string_view values) {
    MUST(m_db->execute_batch("INSERT INTO backup_policies VALUES" + std::string(values)));
  }

  testing::TempDir m_dir;
  std::optional<sql::Connection> m_db;
};

TEST_F(PolicyRowsTest, RowsReadWithNullAsNoLimitAndAnyNonZeroAsIncremental) {
  // 4294967295 is the largest 32-bit count, and the flag 7 shows that true is not limited to 1.
  insert("('all',NULL,0),('five',5,1),('max',4294967295,7)");
  const auto policies = MUST(collect_policy_rows(*m_db));
  ASSERT_EQ(policies.size(), 3u);
  EXPECT_EQ(policies.at("all"), (BackupPolicy{"all", std::nullopt, false}));
  EXPECT_EQ(policies.at("five"), (BackupPolicy{"five", 5u, true}));
  EXPECT_EQ(policies.at("max"), (BackupPolicy{"max", 4294967295u, true}));

  EXPECT_EQ(MUST(query_policy_row(*m_db, "five")), (BackupPolicy{"five", 5u, true}));
  EXPECT_EQ(MUST(query_policy_row(*m_db, "all")), (BackupPolicy{"all", std::nullopt, false}));
  EXPECT_EQ(MUST(query_policy_row(*m_db, "none")), std::nullopt);
}

TEST_F(PolicyRowsTest, ACountOutside32BitsFailsTheRead) {
  // One below the range, one above it, and a text that SQLite keeps as text even in an INTEGER
  // column.
  for (const char* keep : {"-1", "4294967296", "'many'"}) {
    SCOPED_TRACE(keep);
    // Each round reuses the id 'p', which is the primary key, so the previous row has to go first.
    MUST(m_db->execute_batch("DELETE FROM backup_policies"));
    insert(std::string("('p',") + keep + ",0)");
    Result<std::map<std::string, BackupPolicy>> all = collect_policy_rows(*m_db);
    ASSERT_FALSE(all.has_value());
    EXPECT_EQ(all.error().kind(), ErrorKind::Database);
    EXPECT_FALSE(query_policy_row(*m_db, "p").has_value());
  }
}

}  // namespace
}  // namespace moor::desktop

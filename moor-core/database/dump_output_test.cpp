/*
 * Exercises the last step of a dump on small hand-made files in a real temporary folder. The
 * fixture writes the given bytes as the dump, runs finish_dump_output and remembers the folder's
 * path, so a test can look at the disk after the folder's owner is gone. The cases cover both
 * sides of the format limits, the summary with its two written files, and the texts in two
 * languages.
 */
#include "moor-core/database/dump_output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "moor-core/base/ui_language.h"
#include "moor-core/crypto/sha256.h"
#include "moor-core/database/database_settings.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::database {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSqlHead = "-- MariaDB dump 10.19  Distrib 10.11.6-MariaDB\n";
constexpr const char* kSqlEnd = "-- Dump completed on 2026-12-17 11:00:00\n";

// Each test gets its own work directory and starts in English. `m_folder` holds the path from the
// latest finish call only, and does not keep that folder alive.
class DumpOutputTest : public ::testing::Test {
 protected:
  DatabaseConfig config(const char* engine) const {
    DatabaseConfig c;
    c.engine = StoredKind<DatabaseEngine>::parse(engine);
    c.name = "shop";
    return c;
  }
  // Runs the step on a new dump folder holding `dump`; the folder's path is kept.
  Result<DumpOutput> finish(const DatabaseConfig& c, const std::string& dump, const std::string& diagnostics = {}) {
    // The path is copied out before the folder is moved into the call, since the moved-from object
    // can no longer be relied on for it.
    DumpScratchDir folder = MUST(create_scratch_dir(kDumpFolderPrefix, m_work.path()));
    m_folder = folder.path();
    const std::string_view name = dump_file_name(c.engine);
    testing::write_file(m_folder / name, dump);
    // Hash and size are taken from the same string that was written, so a failure comes from the
    // content checks and not from a mismatched stream result.
    return finish_dump_output(c, std::move(folder), name, "mysqldump  Ver 10.19", 1700000000,
                              {crypto::sha256_hex(dump), diagnostics, dump.size()});
  }
  // Success gives an empty string, which differs from each expected text. The result is taken by
  // value, so a wrongly accepted dump is dropped here as well; the folder check after it would
  // then still pass, and only the text comparison shows the mistake.
  std::string error_of(Result<DumpOutput> r) const { return r ? std::string() : r.error().text(); }

  testing::TempDir m_work;
  UiLanguageScope m_language{kUiEnglish};
  fs::path m_folder;
};

TEST_F(DumpOutputTest, FormatChecksRemoveTheFolder) {
  // With 70,000 filler bytes the header begins beyond the 65,536 bytes that are searched, although
  // the file contains it.
  const std::string filler(70000, 'x');
  struct Case {
    const char* name;
    const char* engine;
    std::string dump;
    std::string expected;
  };
  // Each dump breaks one rule and passes the ones tested before it. The 4,096 trailing spaces fill
  // the whole tail window and push the end marker just outside it. The pg_dump text is 45 bytes,
  // long enough to reach the signature test. The cut dump pairs engine "mysql" with a MariaDB
  // header, which is accepted, so the missing marker is what fails.
  const Case cases[] = {
      {"31 bytes", "mysql", std::string(31, 'x'), "The utility returned an empty or incomplete dump"},
      {"header past 64 KiB", "mysql", filler + kSqlHead + kSqlEnd, "The utility returned an unknown SQL format"},
      {"cut before end marker", "mysql", std::string(kSqlHead) + "INSERT INTO t VALUES (1);\n",
       "The SQL dump is missing its end marker"},
      {"end marker farther than 4 KiB", "mariadb", kSqlHead + std::string(kSqlEnd) + std::string(4096, ' '),
       "The SQL dump is missing its end marker"},
      {"plain SQL from pg_dump", "postgresql", "--\n-- PostgreSQL database dump\n--\nSET x = 1;\n",
       "pg_dump did not return a PostgreSQL custom-format archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(finish(config(c.engine), c.dump)), c.expected);
    EXPECT_FALSE(fs::exists(m_folder));
  }
}

// The smallest dump that can pass: 10 bytes of header, 2 line breaks and 20 bytes of marker make
// 32. The head and tail windows both cover the entire file here.
TEST_F(DumpOutputTest, ThirtyTwoByteDumpWithHeaderAndMarkerPasses) {
  const std::string dump = "MySQL dump\n\n-- Dump completed on";
  ASSERT_EQ(dump.size(), 32U);
  Result<DumpOutput> out = finish(config("mysql"), dump);
  ASSERT_TRUE(out) << out.error().report();
  EXPECT_EQ(out->summary.bytes, 32U);
}

// With routines and events both switched off and diagnostics present, the SQL branch gives its
// longest list: two general notes, two exclusions and the trimmed diagnostics, hence five entries
// with the last at index 4.
TEST_F(DumpOutputTest, SummaryMetadataAndRestoreNotesForMariadb) {
  DatabaseConfig c = config("mariadb");
  c.include_routines = false;
  c.include_events = false;
  const std::string dump = std::string(kSqlHead) + "CREATE TABLE t (id INT);\n" + kSqlEnd;
  Result<DumpOutput> out = finish(c, dump, " \n warning: [redacted] used\n");
  ASSERT_TRUE(out) << out.error().report();
  const DatabaseSummary& s = out->summary;
  EXPECT_EQ(s.engine.text(), "mariadb");
  EXPECT_EQ(s.format, "sql");
  EXPECT_EQ(s.path, "database/mariadb.sql");
  EXPECT_EQ(s.sha256, crypto::sha256_hex(dump));
  EXPECT_EQ(s.started_at, 1700000000U);
  // The start time is a fixed argument while the completion time is read from the clock, so only
  // their order can be tested.
  EXPECT_GE(s.completed_at, s.started_at);
  ASSERT_EQ(s.warnings.size(), 5U);
  EXPECT_EQ(s.warnings[2], "The selected settings exclude procedures and functions.");
  EXPECT_EQ(s.warnings[3], "The selected settings exclude events.");
  EXPECT_EQ(s.warnings[4], "Dump utility diagnostics (warning: [redacted] used)");
  EXPECT_EQ(testing::read_file(out->folder.path() / "metadata.json"), MUST(encode_database_summary_pretty(s)));
  EXPECT_EQ(testing::read_file(out->folder.path() / "RESTORE.txt"),
            "Дорби — logical dump of mariadb\n\n"
            "Verify the dump in an isolated database first. The archive omits the connection password.\n"
            "Use compatible client and server versions.\n\n"
            "mariadb --host=HOST --user=USER --password < mariadb.sql\n\n"
            "A MySQL or MariaDB dump contains CREATE DATABASE and USE statements for the original name. Restore it "
            "on a separate server or review the SQL and change the target database name first.\n"
            "Дорби extracts the dump file for you to run manually.\n");
  // The path is copied before the output is moved into the inner scope; the end of that scope must
  // remove the folder.
  const fs::path folder = out->folder.path();
  { DumpOutput dropped = std::move(out).value(); }
  EXPECT_FALSE(fs::exists(folder));
}

// The 45-byte dump has no end marker and still passes, because PostgreSQL is checked by signature
// only. The diagnostics consist of whitespace, so no third warning appears.
TEST_F(DumpOutputTest, PostgresqlInRussianWithBlankDiagnostics) {
  // Overrides the fixture's English for this test, so the warnings and RESTORE.txt must both
  // follow the language in force during the call.
  UiLanguageScope ru(kUiRussian);
  Result<DumpOutput> out = finish(config("postgresql"), "PGDMP" + std::string(40, '\x01'), " \r\n\t");
  ASSERT_TRUE(out) << out.error().report();
  EXPECT_EQ(out->summary.format, "postgresql-custom");
  ASSERT_EQ(out->summary.warnings.size(), 2U);
  EXPECT_EQ(out->summary.warnings[0], "Файлы сайта и БД копируются раздельно; общая атомарность не гарантируется.");
  const std::string restore = testing::read_file(out->folder.path() / "RESTORE.txt");
  EXPECT_TRUE(restore.starts_with("Дорби — логический дамп postgresql\n\n"));
  EXPECT_NE(restore.find("\ncreatedb --host=HOST --username=USER NEW_DATABASE\n"
                         "pg_restore --host=HOST --username=USER --dbname=NEW_DATABASE --no-owner --no-privileges "
                         "postgresql.dump\n\n"),
            std::string::npos);
  EXPECT_TRUE(restore.ends_with("Приложение только извлекает файл дампа; SQL не исполняется автоматически.\n"));
}

}  // namespace
}  // namespace moor::database

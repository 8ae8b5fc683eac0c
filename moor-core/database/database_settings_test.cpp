/*
 * Checks the defaults of a new connection, each validation rule with its exact message, and the
 * names derived from an engine. The rules are driven by a table: every case starts from a
 * configuration that passes, changes it through a small function and compares the resulting text,
 * where an empty string means success. Since validation stops at the first broken rule, a case
 * must keep all earlier rules satisfied to reach the one it is about.
 */
#include "moor-core/database/database_settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "moor-core/base/ui_language.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::database {
namespace {

// The direct transport brings the TLS and file rules into play, which the default SSH transport
// would skip. Name and user are filled in because the defaults alone do not pass. The engine stays
// at its default, so cases that need another one set it themselves.
DatabaseConfig valid_direct() {
  DatabaseConfig c = default_database_config();
  c.transport = DatabaseTransport::Direct;
  c.name = "shop";
  c.username = "moor";
  return c;
}

// "" for success, else the error text.
std::string check(const DatabaseConfig& c) {
  // Success becomes an empty string, so one comparison covers both whether a configuration passes
  // and which rule refused it.
  Result<void> r = validate_database_settings(c);
  return r ? std::string() : r.error().text();
}

TEST(DatabaseSettings, DefaultsFailAtTheEmptyName) {
  UiLanguageScope en(kUiEnglish);
  const DatabaseConfig d = default_database_config();
  EXPECT_EQ(d.transport, DatabaseTransport::Ssh);
  EXPECT_EQ(d.port, 3306);
  EXPECT_EQ(d.max_megabytes, 2048U);
  EXPECT_EQ(d.timeout_minutes, 30U);
  EXPECT_EQ(SshConfig{}.port, 22);
  EXPECT_EQ(SshConfig{}.auth.method, SshAuthMethod::Password);
  // The default transport skips the TLS and file rules, so the empty database name is the first
  // thing to fail.
  EXPECT_EQ(check(d), "Use letters, digits, _, . and - for Database name (up to 128 characters)");
  UiLanguageScope ru(kUiRussian);
  // The same configuration is validated again under the inner Russian scope, and both the sentence
  // and the field label change language.
  EXPECT_EQ(check(d), "Имя базы: используйте буквы, цифры, _, . и - (до 128 символов)");
}

TEST(DatabaseSettings, RulesInTableOrder) {
  UiLanguageScope en(kUiEnglish);
  testing::TempDir dir;
  // A small text file is enough to stand for the utility: validation asks for a regular file and
  // looks at neither its contents nor its execute permission.
  testing::write_file(dir / "pg_dump", "#!/bin/sh\n");
  const std::string file = (dir / "pg_dump").string();
  const std::string name_text = "Use letters, digits, _, . and - for Database name (up to 128 characters)";
  const std::string user_text = "Use letters, digits, _, . and - for Database user (up to 128 characters)";
  struct Case {
    const char* name;
    // Takes the configuration by reference and changes it in place. Two cases also capture dir or
    // file by reference, so both are declared before the table and outlive it.
    std::function<void(DatabaseConfig&)> edit;
    std::string expected;
  };
  // Limits are tried on both sides of the edge: 128 and 129 bytes for a name, 253 and 254 for a
  // host, 51200 and 51201 for the size, 120 and 121 for the time. The engine and transport
  // spellings with capitals show that stored words are matched by case. The Cyrillic name fails
  // because none of its UTF-8 bytes is in the ASCII set.
  const Case cases[] = {
      {"valid", [](DatabaseConfig&) {}, ""},
      {"engine case", [](DatabaseConfig& c) { c.engine = StoredKind<DatabaseEngine>::parse("MySQL"); },
       "Unknown database engine"},
      {"transport case", [](DatabaseConfig& c) { c.transport = StoredKind<DatabaseTransport>::parse("SSH"); },
       "Unknown database connection method"},
      {"tunnel mysql", [](DatabaseConfig& c) { c.transport = DatabaseTransport::SshTunnel; },
       "SSH tunneling is supported for PostgreSQL"},
      {"tunnel mariadb",
       [](DatabaseConfig& c) {
         c.transport = DatabaseTransport::SshTunnel;
         c.engine = DatabaseEngine::Mariadb;
       },
       "SSH tunneling is supported for PostgreSQL"},
      {"tunnel tls",
       [](DatabaseConfig& c) {
         c.transport = DatabaseTransport::SshTunnel;
         // Without PostgreSQL the tunnel rule would fail first and the TLS mode would never be
         // reached.
         c.engine = DatabaseEngine::Postgresql;
         c.tls_mode = StoredKind<DatabaseTlsMode>::parse("require");
       },
       "Unknown TLS mode"},
      {"ssh skips tls and files",
       [](DatabaseConfig& c) {
         c.transport = DatabaseTransport::Ssh;
         c.tls_mode = StoredKind<DatabaseTlsMode>::parse("require");
         // Under the direct transport either path would be refused, this one as missing and the
         // next as relative. An empty result therefore shows that the whole group was skipped.
         c.client_path = "/no/such/tool";
         c.ca_certificate = "x";
       },
       ""},
      {"relative utility", [](DatabaseConfig& c) { c.client_path = "pg_dump"; },
       "Choose an existing file for Dump utility"},
      {"utility is folder", [&](DatabaseConfig& c) { c.client_path = dir.path().string(); },
       "Choose an existing file for Dump utility"},
      {"utility exists", [&](DatabaseConfig& c) { c.client_path = file; }, ""},
      {"missing ca", [](DatabaseConfig& c) { c.ca_certificate = "/no/such/ca.pem"; },
       "Choose an existing file for CA certificate"},
      {"name 128", [](DatabaseConfig& c) { c.name = std::string(128, 'a'); }, ""},
      {"name 129", [](DatabaseConfig& c) { c.name = std::string(129, 'a'); }, name_text},
      {"name hyphen first", [](DatabaseConfig& c) { c.name = "-shop"; }, name_text},
      {"name mixed", [](DatabaseConfig& c) { c.name = "Shop_2.db-x"; }, ""},
      {"name cyrillic", [](DatabaseConfig& c) { c.name = "магазин"; }, name_text},
      {"user space", [](DatabaseConfig& c) { c.username = "a b"; }, user_text},
      {"host ipv6", [](DatabaseConfig& c) { c.host = "fe80::1"; }, ""},
      {"host ipv4", [](DatabaseConfig& c) { c.host = "10.0.0.1"; }, ""},
      {"host name", [](DatabaseConfig& c) { c.host = "db-1.example.org"; }, ""},
      {"host brackets", [](DatabaseConfig& c) { c.host = "[::1]"; }, "Enter the database TCP host"},
      {"host space", [](DatabaseConfig& c) { c.host = "db host"; }, "Enter the database TCP host"},
      {"host hyphen", [](DatabaseConfig& c) { c.host = "-oProxyCommand"; }, "Enter the database TCP host"},
      {"host empty", [](DatabaseConfig& c) { c.host = ""; }, "Enter the database TCP host"},
      {"host 253", [](DatabaseConfig& c) { c.host = std::string(253, 'h'); }, ""},
      {"host 254", [](DatabaseConfig& c) { c.host = std::string(254, 'h'); }, "Enter the database TCP host"},
      {"port 0", [](DatabaseConfig& c) { c.port = 0; }, "The database port must be between 1 and 65535"},
      {"port 65535", [](DatabaseConfig& c) { c.port = 65535; }, ""},
      {"limit 0", [](DatabaseConfig& c) { c.max_megabytes = 0; }, "The dump limit must be between 1 and 51200 MiB"},
      {"limit 51201", [](DatabaseConfig& c) { c.max_megabytes = 51201; },
       "The dump limit must be between 1 and 51200 MiB"},
      {"limit 51200", [](DatabaseConfig& c) { c.max_megabytes = 51200; }, ""},
      {"timeout 0", [](DatabaseConfig& c) { c.timeout_minutes = 0; },
       "The dump timeout must be between 1 and 120 minutes"},
      {"timeout 121", [](DatabaseConfig& c) { c.timeout_minutes = 121; },
       "The dump timeout must be between 1 and 120 minutes"},
      {"timeout 120", [](DatabaseConfig& c) { c.timeout_minutes = 120; }, ""},
      {"first fault wins",
       [](DatabaseConfig& c) {
         // Name and port are both wrong, and the name's message is expected because its rule runs
         // earlier.
         c.name = "";
         c.port = 0;
       },
       name_text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh configuration for each case, so one edit cannot leak into the next.
    DatabaseConfig config = valid_direct();
    c.edit(config);
    EXPECT_EQ(check(config), c.expected);
  }
}

TEST(DatabaseSettings, UtilityAndFileNamesByEngine) {
  EXPECT_EQ(dump_utility_name(DatabaseEngine::Mysql), "mysqldump");
  EXPECT_EQ(dump_utility_name(DatabaseEngine::Mariadb), "mariadb-dump");
  EXPECT_EQ(dump_utility_name(DatabaseEngine::Postgresql), "pg_dump");
  EXPECT_EQ(dump_file_name(DatabaseEngine::Mysql), "mysql.sql");
  EXPECT_EQ(dump_file_name(DatabaseEngine::Mariadb), "mariadb.sql");
  EXPECT_EQ(dump_file_name(DatabaseEngine::Postgresql), "postgresql.dump");
  // An engine that was not recognised falls back to the MySQL file name.
  EXPECT_EQ(dump_file_name(DatabaseEngine::Unknown), "mysql.sql");
}

}  // namespace
}  // namespace moor::database

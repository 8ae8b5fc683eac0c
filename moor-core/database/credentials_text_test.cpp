/*
 * Pins the exact bytes of both credential formats, the passwords that are refused, and the
 * redaction of each written form. Expected texts are compared whole, so a changed separator, quote
 * or field order fails. Each test fixes the interface language first, because error texts and the
 * redaction marker depend on it.
 */
#include "moor-core/database/credentials_text.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "moor-core/base/ui_language.h"

namespace moor::database {
namespace {

DatabaseConfig config(const char* engine) {
  DatabaseConfig c;
  c.engine = StoredKind<DatabaseEngine>::parse(engine);
  c.host = "db.example";
  // Differs from the default 3306, so a builder that ignored the configured port would be noticed.
  c.port = 5433;
  c.username = "moor";
  c.name = "shop";
  return c;
}

// Folds success and failure into one string; the prefix keeps an error from passing for
// credentials text.
std::string text_of(const DatabaseConfig& c, std::string_view password) {
  Result<SecretBuffer> r = build_credentials_text(c, password);
  return r ? std::string(r->view()) : "error: " + r.error().text();
}

TEST(CredentialsText, OptionFileForMysqlAndMariadb) {
  UiLanguageScope en(kUiEnglish);
  // The password is p, double quote, w, backslash, x, line feed, y; each of the three special
  // characters comes out as two.
  EXPECT_EQ(text_of(config("mysql"), "p\"w\\x\ny"),
            "[client]\nprotocol=tcp\nhost=\"db.example\"\nport=5433\nuser=\"moor\"\npassword=\"p\\\"w\\\\x\\ny\"\n");
  EXPECT_EQ(text_of(config("mariadb"), ""),
            "[client]\nprotocol=tcp\nhost=\"db.example\"\nport=5433\nuser=\"moor\"\npassword=\"\"\n");
  EXPECT_EQ(escape_option_value("a\tb\rc"), "\"a\\tb\\rc\"");
}

TEST(CredentialsText, PgpassLineEscapesTextFieldsButNotThePort) {
  UiLanguageScope en(kUiEnglish);
  DatabaseConfig c = config("postgresql");
  c.host = "h:1";
  c.name = "d\\b";
  c.username = "u:";
  // In u\:: the first colon belongs to the user name and the second separates the fields.
  EXPECT_EQ(text_of(c, "p:w\\"), "h\\:1:5433:d\\\\b:u\\::p\\:w\\\\\n");
  EXPECT_EQ(text_of(config("postgresql"), ""), "db.example:5433:shop:moor:\n");
  EXPECT_EQ(text_of(config("postgresql"), "a\nb"),
            "error: The PostgreSQL password cannot contain a newline because pgpass does not support it");
  EXPECT_EQ(text_of(config("postgresql"), "a\rb"),
            "error: The PostgreSQL password cannot contain a newline because pgpass does not support it");
}

TEST(CredentialsText, PasswordLengthAndNul) {
  UiLanguageScope en(kUiEnglish);
  const std::string refused = "error: The database password is too long or contains a NUL character";
  for (const char* engine : {"mysql", "postgresql"}) {
    SCOPED_TRACE(engine);
    // Only the absence of the refusal is checked: 4096 bytes is the last accepted length, 4097 the
    // first refused.
    EXPECT_NE(text_of(config(engine), std::string(4096, 'x')), refused);
    EXPECT_EQ(text_of(config(engine), std::string(4097, 'x')), refused);
    // The explicit length keeps the bytes from the NUL on; built from the bare literal, the string
    // would end at ab.
    EXPECT_EQ(text_of(config(engine), std::string("ab\0c", 4)), refused);
    EXPECT_EQ(text_of(config(engine), std::string("\0", 1)), refused);
  }
}

TEST(CredentialsText, RedactionCoversEveryFormAndFollowsTheLanguage) {
  UiLanguageScope en(kUiEnglish);
  const std::string secret = "s3\"cr:t";
  EXPECT_EQ(redact_secret("password=\"s3\\\"cr:t\" rejected", secret), "password=[redacted] rejected");
  EXPECT_EQ(redact_secret("pgpass s3\"cr\\:t and s3\"cr:t", secret), "pgpass [redacted] and [redacted]");
  EXPECT_EQ(redact_secret("nothing here", secret), "nothing here");
  EXPECT_EQ(redact_secret("keep", ""), "keep");
  EXPECT_EQ(redact_secret("aaaa", "aa"), "[redacted][redacted]");
  std::string russian;
  // The language belongs to the thread, so the Russian scope in this one leaves the test's English
  // alone. The join comes before russian is read.
  std::thread([&] {
    UiLanguageScope ru(kUiRussian);
    russian = redact_secret("bad s3\"cr:t", secret);
  }).join();
  EXPECT_EQ(russian, "bad [скрыто]");
}

}  // namespace
}  // namespace moor::database

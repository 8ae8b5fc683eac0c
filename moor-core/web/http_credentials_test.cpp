/*
 * Exercises the path from typed secrets to a stored record and on to header values, including the
 * refusals along the way. The first test feeds one prepared record back in as the stored one under
 * changed settings; the second spoils a sound record one field at a time; the third covers the
 * cookie grammar and its size limit. Failures are told apart by their message text.
 */
#include "moor-core/web/http_credentials.h"

#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"

namespace moor::web {
namespace {

HttpOptions options(bool basic, bool cookies) {
  HttpOptions o;
  o.basic_auth = basic;
  o.use_cookies = cookies;
  return o;
}

// Success gives an empty string, so an expected error that does not occur shows up as a plain text
// mismatch.
std::string error_of(const auto& r) { return r ? "" : r.error().text(); }

class HttpCredentialsTest : public ::testing::Test {
 protected:
  // Error texts follow the thread's interface language, so it is fixed to English for the life of
  // each test.
  UiLanguageScope m_english{kUiEnglish};
};

TEST_F(HttpCredentialsTest, StoredSecretsCarryOverOnlyForTheSameAccount) {
  const HttpSecrets none;
  HttpSecrets first = MUST(prepare_http_secrets(none, "https://example.com/a", "ann", options(true, true),
                                                http_secrets_from_form("pw", "  sid=1 ")));
  // The origin leaves out the path "/a", which is why the record can serve other paths of the
  // site.
  EXPECT_EQ(first.origin, "https://example.com");
  EXPECT_EQ(first.cookies->view(), "sid=1");
  ASSERT_TRUE(first.version);

  // Same origin, another path, explicit default port: kept, version kept.
  HttpSecrets again = MUST(prepare_http_secrets(first, "https://example.com:443/b", "ann", options(true, true),
                                                http_secrets_from_form("", "")));
  EXPECT_EQ(again.password->view(), "pw");
  EXPECT_EQ(again.version, first.version);

  // Another user name drops the password; another host drops both.
  EXPECT_EQ(error_of(prepare_http_secrets(first, "https://example.com/", "bob", options(true, false),
                                          http_secrets_from_form("", ""))),
            "Enter the HTTP Basic password for this address and username");
  // The user is still "ann", so the changed origin alone keeps the stored "sid=1" from being
  // carried over.
  EXPECT_EQ(error_of(prepare_http_secrets(first, "https://other.example/", "ann", options(false, true),
                                          http_secrets_from_form("", ""))),
            "Enter cookies for this address");

  // A changed password makes a new version; both switches off store none.
  HttpSecrets changed = MUST(prepare_http_secrets(first, "https://example.com/", "ann", options(true, true),
                                                  http_secrets_from_form("new", "")));
  EXPECT_NE(changed.version, first.version);
  HttpSecrets off = MUST(prepare_http_secrets(first, "https://example.com/", "ann", options(false, false),
                                              http_secrets_from_form("pw", "a=b")));
  EXPECT_FALSE(off.password || off.cookies || off.version);

  // Imported secrets must belong to this site and user.
  HttpSecrets imported = http_secrets_from_form("pw", "");
  // A non-empty origin marks the input as imported. The user name matches, leaving the origin as
  // the only cause of the refusal.
  imported.origin = "https://elsewhere.example";
  imported.username = "ann";
  EXPECT_EQ(error_of(
                prepare_http_secrets(none, "https://example.com/", "ann", options(true, false), std::move(imported))),
            "Could not read the HTTP profile credentials");
}

TEST_F(HttpCredentialsTest, CredentialsAreBuiltOnlyFromSoundSecrets) {
  HttpSecrets s = http_secrets_from_form("pass", "a=1; b=\"x\"");
  s.origin = "https://example.com";
  s.username = "ann";
  s.version = Uuid::random();
  HttpCredentials c = MUST(build_http_credentials("https://example.com/", "ann", options(true, true), s));
  // The encoded pair is "ann:pass": 8 bytes give 12 characters, the last one padding.
  EXPECT_EQ(c.authorization->view(), "Basic YW5uOnBhc3M=");
  EXPECT_EQ(c.cookie->view(), "a=1; b=\"x\"");
  EXPECT_TRUE(credentials_apply_to(c, MUST(Url::parse("https://example.com:443/x"))));
  EXPECT_FALSE(credentials_apply_to(c, MUST(Url::parse("http://example.com/x"))));
  EXPECT_FALSE(credentials_apply_to(c, MUST(Url::parse("https://cdn.example.com/x"))));

  EXPECT_FALSE(MUST(build_http_credentials("https://example.com/", "ann", options(false, false), s)).start_url);
  EXPECT_EQ(error_of(build_http_credentials("http://example.com/", "ann", options(true, false), s)),
            "Use an HTTPS start URL for HTTP Basic and cookies");
  EXPECT_EQ(error_of(build_http_credentials("https://example.com/", "a:n", options(true, false), s)),
            "Enter a valid HTTP Basic username without a colon");
  // One byte over the limit of 512. The record and the argument carry the same name, so length is
  // the only reason to refuse it.
  s.username = std::string(513, 'u');
  EXPECT_EQ(error_of(build_http_credentials("https://example.com/", s.username, options(true, false), s)),
            "Enter a valid HTTP Basic username without a colon");
  s.username = "ann";
  s.password = SecretBuffer(std::string(4097, 'p'));
  EXPECT_EQ(error_of(build_http_credentials("https://example.com/", "ann", options(true, false), s)),
            "Could not read the HTTP profile credentials");
  // Basic is off in the next call because the 4097-byte password is still in the record and would
  // fail before the version is looked at.
  s.version.reset();
  EXPECT_EQ(error_of(build_http_credentials("https://example.com/", "ann", options(false, true), s)),
            "Could not read the HTTP profile credentials");
  // Only the message's 43 characters are compared, leaving room for the decoder's own error after
  // it.
  EXPECT_EQ(error_of(load_http_secrets("{")).substr(0, 43), "Could not read the HTTP profile credentials");
}

TEST_F(HttpCredentialsTest, CookieTextRule) {
  // An empty value is allowed but an empty name or an empty last piece is not. The last case is
  // "a=" followed by a single backslash.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"a=1; b=2", true}, {"a=", true},         {"a=\"q\"", true}, {"a=1;", false},    {"=1", false},
      {"a b=1", false},   {"a=\"x y\"", false}, {"a=1,2", false},  {"novalue", false}, {"a=\\", false},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(check_cookie_text(text), want) << text;
  HttpSecrets s = http_secrets_from_form("", "a=" + std::string(8190, 'x'));  // 8192 bytes
  s.origin = "https://example.com";
  s.version = Uuid::random();
  EXPECT_TRUE(build_http_credentials("https://example.com/", "", options(false, true), s));
  // The 8193rd byte crosses the limit, and the error is the same as for malformed text.
  s.cookies->append("x");
  EXPECT_EQ(error_of(build_http_credentials("https://example.com/", "", options(false, true), s)),
            "Enter cookies as name=value; another=value");
}

}  // namespace
}  // namespace moor::web

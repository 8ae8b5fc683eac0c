#include <gtest/gtest.h>

#include "moor-core/url/percent_encoding.h"
#include "moor-core/url/url.h"

namespace moor {
namespace {

Url must_parse(std::string_view text) {
  auto u = Url::parse(text);
  EXPECT_TRUE(u.has_value()) << text << ": " << (u ? "" : u.error().text());
  return u ? *u : Url();
}

TEST(UrlTest, ParseFailuresCarryTheReasonTextAndCode) {
  struct Case {
    const char* input;
    UrlError error;
    const char* text;
  };
  const Case cases[] = {
      {"example.com", UrlError::RelativeUrlWithoutBase, "relative URL without a base"},
      {"", UrlError::RelativeUrlWithoutBase, "relative URL without a base"},
      {"http://", UrlError::EmptyHost, "empty host"},
      {"http://user@/x", UrlError::EmptyHost, "empty host"},
      {"https://a:65536/", UrlError::InvalidPort, "invalid port number"},
      {"https://a:8o/", UrlError::InvalidPort, "invalid port number"},
      {"http://1.2.3.256/", UrlError::InvalidIpv4Address, "invalid IPv4 address"},
      {"http://0x100000000/", UrlError::InvalidIpv4Address, "invalid IPv4 address"},
      {"http://[::1/", UrlError::InvalidIpv6Address, "invalid IPv6 address"},
      {"http://[1:2:3:4:5:6:7:8:9]/", UrlError::InvalidIpv6Address, "invalid IPv6 address"},
      {"http://a<b/", UrlError::InvalidDomainCharacter, "invalid domain character"},
      {"sc://a b/", UrlError::InvalidDomainCharacter, "invalid domain character"},
      {"http://\xE2\x80\x8D.example/", UrlError::IdnaError, "invalid international domain name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto u = Url::parse(c.input);
    ASSERT_FALSE(u.has_value()) << u->href();
    EXPECT_EQ(u.error().text(), c.text);
    EXPECT_EQ(u.error().kind(), ErrorKind::InvalidInput);
    EXPECT_EQ(u.error().code_of(CodeLibrary::Url), static_cast<long>(c.error));
  }
  const Url opaque = must_parse("mailto:someone@example.com");
  auto rel = opaque.join("other");
  ASSERT_FALSE(rel.has_value());
  EXPECT_EQ(rel.error().text(), "relative URL with a cannot-be-a-base base");
  EXPECT_EQ(opaque.join("#top")->href(), "mailto:someone@example.com#top");
}

TEST(UrlTest, ComponentsAreViewsOfTheSerialisation) {
  const Url u = must_parse("HTTPS://us%65r:p@ss@Example.COM:8443/a/./b/../c?q=1 2#frag ment");
  EXPECT_EQ(u.href(), "https://us%65r:p%40ss@example.com:8443/a/c?q=1%202#frag%20ment");
  EXPECT_EQ(u.scheme(), "https");
  EXPECT_TRUE(u.has_credentials());
  EXPECT_EQ(u.username(), "us%65r");
  EXPECT_EQ(u.password(), "p%40ss");
  EXPECT_EQ(u.host_kind(), HostKind::Domain);
  EXPECT_EQ(u.host(), "example.com");
  EXPECT_EQ(u.port(), 8443);
  EXPECT_EQ(u.path(), "/a/c");
  EXPECT_EQ(u.query(), "q=1%202");
  EXPECT_EQ(u.fragment(), "frag%20ment");
  EXPECT_EQ(u.origin(), "https://example.com:8443");
  EXPECT_EQ((std::vector<std::string_view>{"a", "c"}), u.path_segments());

  const Url plain = must_parse("http://example.com:80");
  EXPECT_EQ(plain.href(), "http://example.com/");
  EXPECT_EQ(plain.port(), std::nullopt);
  EXPECT_EQ(plain.port_or_default(), 80);
  EXPECT_FALSE(plain.query().has_value());
  EXPECT_EQ(must_parse("http://h/?#").query(), "");
  EXPECT_EQ(must_parse("http://h/?#").fragment(), "");
}

TEST(UrlTest, AnEmptyUrlHasOnlyEmptyParts) {
  const Url u;
  EXPECT_EQ(u.href(), "");
  EXPECT_EQ(u.scheme(), "");
  EXPECT_EQ(u.host_kind(), HostKind::None);
  EXPECT_EQ(u.path(), "");
  EXPECT_FALSE(u.query().has_value());
  EXPECT_EQ(u.origin(), "null");
}

TEST(UrlTest, HostKindsAndTheirSerialisation) {
  struct Case {
    const char* input;
    HostKind kind;
    const char* host;
  };
  const Case cases[] = {
      {"http://0x7f.1/", HostKind::Ipv4, "127.0.0.1"},
      {"http://0177.0.0.1/", HostKind::Ipv4, "127.0.0.1"},
      {"http://2130706433/", HostKind::Ipv4, "127.0.0.1"},
      {"http://[0:0:0:0:0:0:0:1]/", HostKind::Ipv6, "[::1]"},
      {"http://[1:0:0:2:0:0:0:3]/", HostKind::Ipv6, "[1:0:0:2::3]"},
      {"http://[::ffff:192.168.0.1]/", HostKind::Ipv6, "[::ffff:c0a8:1]"},
      {"http://b\xC3\xBC"
       "cher.de/",
       HostKind::Domain, "xn--bcher-kva.de"},
      {"sc://H%41st/", HostKind::Opaque, "H%41st"},
      {"file:///etc/hosts", HostKind::Empty, ""},
      {"file://localhost/etc", HostKind::Empty, ""},
      {"mailto:x@y", HostKind::None, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Url u = must_parse(c.input);
    EXPECT_EQ(u.host_kind(), c.kind);
    EXPECT_EQ(u.host(), c.host);
  }
}

TEST(UrlTest, OriginOfEachSchemeKind) {
  EXPECT_EQ(must_parse("https://user:pw@h.example:443/p?q").origin(), "https://h.example");
  EXPECT_EQ(must_parse("ws://h:81/").origin(), "ws://h:81");
  EXPECT_EQ(must_parse("file:///tmp/x").origin(), "null");
  EXPECT_EQ(must_parse("sc://h/").origin(), "null");
  EXPECT_EQ(must_parse("blob:https://h.example:8080/uuid").origin(), "https://h.example:8080");
  EXPECT_EQ(must_parse("blob:ftp://h/uuid").origin(), "null");
}

TEST(UrlTest, FragmentAndQuerySettersEncodeAndRemove) {
  Url u = must_parse("https://h/p?a=1#old");
  u.set_fragment("new part");
  EXPECT_EQ(u.href(), "https://h/p?a=1#new%20part");
  u.set_query("x='y z'");
  EXPECT_EQ(u.href(), "https://h/p?x=%27y%20z%27#new%20part");
  EXPECT_EQ(u.fragment(), "new%20part");
  u.set_fragment(std::nullopt);
  EXPECT_EQ(u.href(), "https://h/p?x=%27y%20z%27");
  u.set_query(std::nullopt);
  EXPECT_EQ(u.href(), "https://h/p");
  EXPECT_FALSE(u.query().has_value());
  u.set_query("");
  EXPECT_EQ(u.href(), "https://h/p?");

  Url other = must_parse("sc://h/p#f");
  other.set_query("it's");  // a non-special query keeps "'"
  EXPECT_EQ(other.href(), "sc://h/p?it's#f");
  EXPECT_EQ(other.path(), "/p");
}

TEST(UrlTest, CredentialSetters) {
  Url u = must_parse("https://h.example:8080/p");
  EXPECT_TRUE(u.set_username("us er"));
  EXPECT_EQ(u.href(), "https://us%20er@h.example:8080/p");
  EXPECT_TRUE(u.set_password("p:w@"));
  EXPECT_EQ(u.href(), "https://us%20er:p%3Aw%40@h.example:8080/p");
  EXPECT_EQ(u.username(), "us%20er");
  EXPECT_EQ(u.password(), "p%3Aw%40");
  EXPECT_EQ(u.host(), "h.example");
  EXPECT_TRUE(u.set_username(""));
  EXPECT_EQ(u.href(), "https://:p%3Aw%40@h.example:8080/p");
  u.clear_credentials();
  EXPECT_EQ(u.href(), "https://h.example:8080/p");
  EXPECT_FALSE(u.has_credentials());
  EXPECT_EQ(u.port(), 8080);
  EXPECT_EQ(u.path(), "/p");

  Url file = must_parse("file:///tmp");
  EXPECT_FALSE(file.set_username("x"));
  Url no_host = must_parse("mailto:x");
  EXPECT_FALSE(no_host.set_password("x"));
  EXPECT_EQ(no_host.href(), "mailto:x");
}

TEST(UrlTest, PathSegmentAppend) {
  Url u = must_parse("https://offline.invalid/");
  for (const char* part : {"offline", "docs", ".", "..", "guide.html"}) EXPECT_TRUE(u.push_path_segment(part));
  EXPECT_EQ(u.href(), "https://offline.invalid/offline/docs/guide.html");

  Url v = must_parse("https://h/dir?q#f");
  EXPECT_TRUE(v.push_path_segment("a/b\\c?d#e %"));
  EXPECT_EQ(v.href(), "https://h/dir/a%2Fb%5Cc%3Fd%23e%20%?q#f");
  EXPECT_EQ(v.query(), "q");
  EXPECT_EQ(v.fragment(), "f");
  EXPECT_EQ(Url::parse(v.href())->href(), v.href());

  Url opaque = must_parse("mailto:x");
  EXPECT_FALSE(opaque.push_path_segment("y"));
}

TEST(UrlTest, RelativeReferencesResolveBackToTheTarget) {
  struct Case {
    const char* base;
    const char* target;
    const char* relative;
  };
  const Case cases[] = {
      {"https://h/a/b.html", "https://h/a/c.html", "c.html"},
      {"https://h/a/b.html", "https://h/x/y/c.html", "../x/y/c.html"},
      {"https://h/a/b/c.html", "https://h/", "../../"},
      {"https://h/a/", "https://h/a/", ""},
      {"https://h/a/b", "https://h/a/", "./"},
      {"https://h/a/b?q", "https://h/a/b", "b"},
      {"https://h/a/b", "https://h/a/b?q=1", "?q=1"},
      {"https://h/a/b", "https://h/a/b#top", "#top"},
      {"https://h/a/b", "https://h/a/x:y", "./x:y"},
      {"https://h/x", "https://h//b", ".//b"},
      {"https://h/c/d", "https://h//b", "..//b"},
      {"https://h/a/b.html", "https://h/a/d/e.html?q#f", "d/e.html?q#f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " -> " + c.target);
    const Url base = must_parse(c.base);
    const Url target = must_parse(c.target);
    const auto rel = base.make_relative(target);
    ASSERT_TRUE(rel.has_value());
    EXPECT_EQ(*rel, c.relative);
    EXPECT_EQ(base.join(*rel)->href(), target.href());
  }
  const Url base = must_parse("https://h/a");
  EXPECT_FALSE(base.make_relative(must_parse("http://h/a")).has_value());
  EXPECT_FALSE(base.make_relative(must_parse("https://h:8443/a")).has_value());
  EXPECT_FALSE(base.make_relative(must_parse("https://u@h/a")).has_value());
  EXPECT_FALSE(base.make_relative(must_parse("mailto:x")).has_value());
}

TEST(UrlTest, PercentEncodeSetsAndDecode) {
  using url::EncodeSet;
  EXPECT_EQ(url::percent_encode("a b\"#<>`{}?^'", EncodeSet::Path), "a%20b%22%23%3C%3E%60%7B%7D%3F%5E'");
  EXPECT_EQ(url::percent_encode("a b\"#<>`'", EncodeSet::SpecialQuery), "a%20b%22%23%3C%3E`%27");
  EXPECT_EQ(url::percent_encode("$%&+,/:", EncodeSet::Component), "%24%25%26%2B%2C%2F%3A");
  EXPECT_EQ(url::percent_encode("\x7F\xC3\xA9", EncodeSet::C0Control), "%7F%C3%A9");
  EXPECT_EQ(url::percent_decode("%41%zz%4"), "A%zz%4");
  EXPECT_EQ(url::percent_decode("%c3%A9"), "\xC3\xA9");
}

}  // namespace
}  // namespace moor

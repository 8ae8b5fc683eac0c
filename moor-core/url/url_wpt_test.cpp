// Conformance with the web-platform-tests URL data: every case of
// urltestdata.json and toascii.json, and of each file in the urltestdata
// format named in MOOR_URL_CASES (colon-separated paths).
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "moor-core/testing/temp_dir.h"
#include "moor-core/url/url.h"

namespace moor {
namespace {

// A small JSON reader for the test data only: strings (escapes decoded, a
// lone surrogate becomes U+FFFD as a browser's string conversion does),
// null, booleans, numbers kept as text, arrays and objects.
struct JsonValue {
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  std::string text;
  bool boolean = false;
  std::vector<JsonValue> items;
  std::map<std::string, JsonValue> members;

  [[nodiscard]] const JsonValue* get(const std::string& key) const {
    auto it = members.find(key);
    return it == members.end() ? nullptr : &it->second;
  }
};

class TestJsonReader {
 public:
  explicit TestJsonReader(std::string_view text) : m_s(text) {}

  JsonValue read() {
    JsonValue v = value();
    space();
    if (m_p != m_s.size()) fail("trailing data");
    return v;
  }

 private:
  [[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string("test data JSON: ") + what + " at " + std::to_string(m_p));
  }
  void space() {
    while (m_p < m_s.size() && (m_s[m_p] == ' ' || m_s[m_p] == '\n' || m_s[m_p] == '\r' || m_s[m_p] == '\t')) ++m_p;
  }
  char next() {
    if (m_p >= m_s.size()) fail("unexpected end");
    return m_s[m_p++];
  }
  void expect(std::string_view word) {
    if (m_s.substr(m_p, word.size()) != word) fail("bad literal");
    m_p += word.size();
  }
  unsigned hex4() {
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = next();
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= static_cast<unsigned>(c - 'A' + 10);
      else
        fail("bad hex");
    }
    return v;
  }
  static void put_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  std::string string() {
    std::string out;
    while (true) {
      const char c = next();
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      const char e = next();
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp = hex4();
          if (cp >= 0xD800 && cp <= 0xDBFF && m_s.substr(m_p, 2) == "\\u") {
            const std::size_t save = m_p;
            m_p += 2;
            const unsigned lo = hex4();
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            } else {
              m_p = save;
              cp = 0xFFFD;
            }
          } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
          }
          put_utf8(out, cp);
          break;
        }
        default: fail("bad escape");
      }
    }
  }
  JsonValue value() {
    space();
    JsonValue v;
    const char c = next();
    if (c == '"') {
      v.kind = JsonValue::Kind::String;
      v.text = string();
    } else if (c == '[') {
      v.kind = JsonValue::Kind::Array;
      space();
      if (m_p < m_s.size() && m_s[m_p] == ']') {
        ++m_p;
        return v;
      }
      while (true) {
        v.items.push_back(value());
        space();
        const char d = next();
        if (d == ']') break;
        if (d != ',') fail("expected , or ]");
      }
    } else if (c == '{') {
      v.kind = JsonValue::Kind::Object;
      space();
      if (m_p < m_s.size() && m_s[m_p] == '}') {
        ++m_p;
        return v;
      }
      while (true) {
        space();
        if (next() != '"') fail("expected key");
        std::string key = string();
        space();
        if (next() != ':') fail("expected :");
        v.members[key] = value();
        space();
        const char d = next();
        if (d == '}') break;
        if (d != ',') fail("expected , or }");
      }
    } else if (c == 'n') {
      --m_p;
      expect("null");
    } else if (c == 't' || c == 'f') {
      --m_p;
      v.kind = JsonValue::Kind::Bool;
      v.boolean = c == 't';
      expect(c == 't' ? "true" : "false");
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      v.kind = JsonValue::Kind::Number;
      const std::size_t start = m_p - 1;
      while (m_p < m_s.size() && std::string_view("+-.eE0123456789").find(m_s[m_p]) != std::string_view::npos) ++m_p;
      v.text = std::string(m_s.substr(start, m_p - start));
    } else {
      fail("unexpected character");
    }
    return v;
  }

  std::string_view m_s;
  std::size_t m_p = 0;
};

JsonValue load(const std::filesystem::path& path) {
  const std::string text = testing::read_file(path);
  if (text.empty()) throw std::runtime_error("cannot read " + path.string());
  return TestJsonReader(text).read();
}

std::filesystem::path data_file(const char* name) {
  return testing::source_dir() / "testing" / "data" / "wpt-url" / name;
}

std::string str(const JsonValue& c, const char* key) {
  const JsonValue* v = c.get(key);
  return v != nullptr ? v->text : std::string();
}

std::string printable(std::string_view s) {
  std::string out;
  for (char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", b);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out;
}

// Runs every case of one urltestdata-format file; returns the number of cases.
int run_url_cases(const std::filesystem::path& path) {
  const JsonValue doc = load(path);
  int count = 0;
  for (const JsonValue& c : doc.items) {
    if (c.kind != JsonValue::Kind::Object) continue;
    ++count;
    const std::string input = str(c, "input");
    const JsonValue* base_value = c.get("base");
    const bool has_base = base_value != nullptr && base_value->kind == JsonValue::Kind::String;
    SCOPED_TRACE("input <" + printable(input) + "> base <" + (has_base ? printable(base_value->text) : "null") + ">");
    const JsonValue* failure = c.get("failure");
    const bool must_fail = failure != nullptr && failure->boolean;

    std::optional<Url> base;
    if (has_base) {
      auto parsed_base = Url::parse(base_value->text);
      if (!parsed_base) {
        EXPECT_TRUE(must_fail) << "base does not parse";
        continue;
      }
      base = std::move(*parsed_base);
    }
    auto result = base ? Url::parse(input, *base) : Url::parse(input);
    if (must_fail) {
      EXPECT_FALSE(result.has_value()) << "parsed as " << printable(result ? result->href() : "");
      continue;
    }
    if (!result) {
      ADD_FAILURE() << "failed: " << result.error().text();
      continue;
    }
    const Url& u = *result;
    EXPECT_EQ(printable(u.href()), printable(str(c, "href")));
    EXPECT_EQ(u.protocol(), str(c, "protocol"));
    EXPECT_EQ(u.username(), str(c, "username"));
    EXPECT_EQ(u.password(), str(c, "password"));
    EXPECT_EQ(u.host_and_port(), str(c, "host"));
    EXPECT_EQ(u.host(), str(c, "hostname"));
    EXPECT_EQ(u.port() ? std::to_string(*u.port()) : std::string(), str(c, "port"));
    EXPECT_EQ(printable(u.path()), printable(str(c, "pathname")));
    EXPECT_EQ(printable(u.search()), printable(str(c, "search")));
    EXPECT_EQ(printable(u.hash()), printable(str(c, "hash")));
    if (c.get("origin") != nullptr) {
      EXPECT_EQ(u.origin(), str(c, "origin"));
    }
    // The serialisation is a fixed point of the parser.
    auto again = Url::parse(u.href());
    if (again) {
      EXPECT_EQ(again->href(), u.href());
    } else {
      ADD_FAILURE() << "the serialisation does not parse: " << again.error().text();
    }
  }
  return count;
}

TEST(UrlWptTest, UrlTestData) { EXPECT_GT(run_url_cases(data_file("urltestdata.json")), 800); }

TEST(UrlWptTest, ExtraCaseFilesFromEnvironment) {
  const char* list = std::getenv("MOOR_URL_CASES");
  if (list == nullptr || *list == '\0') GTEST_SKIP() << "MOOR_URL_CASES is not set";
  std::string_view rest(list);
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string file(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (file.empty()) continue;
    SCOPED_TRACE("case file " + file);
    EXPECT_GT(run_url_cases(file), 0);
  }
}

// Host processing as a browser does it for "https://" + input + "/x".
// Returns the number of cases.
int run_toascii_cases(const std::filesystem::path& path) {
  const JsonValue doc = load(path);
  int count = 0;
  for (const JsonValue& c : doc.items) {
    if (c.kind != JsonValue::Kind::Object) continue;
    ++count;
    const std::string input = str(c, "input");
    SCOPED_TRACE("input <" + printable(input) + ">");
    const JsonValue* output = c.get("output");
    auto result = Url::parse("https://" + input + "/x");
    if (output == nullptr || output->kind == JsonValue::Kind::Null) {
      EXPECT_FALSE(result.has_value()) << "parsed as " << (result ? result->href() : "");
      continue;
    }
    if (!result) {
      ADD_FAILURE() << "failed: " << result.error().text();
      continue;
    }
    EXPECT_EQ(result->host(), output->text);
    EXPECT_EQ(result->path(), "/x");
  }
  return count;
}

TEST(UrlWptTest, ToAscii) { EXPECT_GT(run_toascii_cases(data_file("toascii.json")), 50); }

// UTF-8 percent-encoding of code points in a special URL's query and fragment.
TEST(UrlWptTest, PercentEncoding) {
  const JsonValue doc = load(data_file("percent-encoding.json"));
  for (const JsonValue& c : doc.items) {
    if (c.kind != JsonValue::Kind::Object) continue;
    const std::string input = str(c, "input");
    SCOPED_TRACE("input <" + printable(input) + ">");
    const JsonValue* output = c.get("output");
    ASSERT_NE(output, nullptr);
    const JsonValue* utf8 = output->get("utf-8");
    if (utf8 == nullptr) continue;
    auto u = Url::parse("https://doesnotmatter.invalid/?" + input + "#" + input);
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(u->query().value_or(""), utf8->text);
  }
}

}  // namespace
}  // namespace moor

// The writers' forms and the helpers that the case files cannot reach.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "moor-core/json/record.h"

namespace moor::json {
namespace {

// Checks the exact text produced by the writers, the double formatter, the UUID parser, the
// quoting helper and the error texts. The two record structs describe their fields through
// json_record(), and encode and encode_indented turn them into JSON with members in the order
// listed there. Outer nests Inner and adds an empty list, an empty map and a path, so a single
// value reaches the nested, empty and null forms. The remaining tests call their helpers directly,
// mostly with inputs at the edge where the output form changes.
struct Inner {
  std::vector<std::string> items;
  std::optional<bool> maybe;
  static constexpr auto json_record() {
    return record<Inner>("Inner", field("items", &Inner::items), field("maybe", &Inner::maybe));
  }
};

struct Outer {
  std::string name;
  std::vector<std::string> empty;
  Inner inner;
  std::map<std::string, std::string> none;
  std::filesystem::path path;
  static constexpr auto json_record() {
    return record<Outer>("Outer", field("name", &Outer::name), field("empty", &Outer::empty),
                         field("inner", &Outer::inner), field("none", &Outer::none), field("path", &Outer::path));
  }
};

TEST(Writer, IndentedFormUsesTwoSpacesAndNoFinalLineFeed) {
  // maybe is left without a value to show that an empty optional is written as null and its member
  // is not dropped.
  const Outer v{"n", {}, Inner{{"a", "b"}, std::nullopt}, {}, "p"};
  EXPECT_EQ(MUST(encode_indented(v)),
            "{\n"
            "  \"name\": \"n\",\n"
            "  \"empty\": [],\n"
            "  \"inner\": {\n"
            "    \"items\": [\n"
            "      \"a\",\n"
            "      \"b\"\n"
            "    ],\n"
            "    \"maybe\": null\n"
            "  },\n"
            "  \"none\": {},\n"
            "  \"path\": \"p\"\n"
            "}");
  // The same value in compact form: the members keep their order and only the white space goes.
  EXPECT_EQ(MUST(encode(v)),
            R"({"name":"n","empty":[],"inner":{"items":["a","b"],"maybe":null},"none":{},"path":"p"})");
}

TEST(Writer, TextsAndPathsThatAreNotUtf8CannotBeWritten) {
  Outer v;
  // 0xff cannot occur anywhere in UTF-8, so the path is refused whatever surrounds it.
  v.path = std::string("/tmp/\xff");
  auto written = encode(v);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind(), ErrorKind::Json);
  EXPECT_EQ(written.error().text(), "path contains invalid UTF-8 characters");

  Outer t;
  // 0xc3 opens a two-byte sequence, but the text ends there: a truncated character is refused as
  // well.
  t.name = std::string("a\xc3");
  ASSERT_FALSE(encode(t));
}

TEST(Writer, EscapesExactlyTheControlBytesQuoteAndBackslash) {
  std::string out;
  // The length 14 is given because the last byte is a NUL, at which a plain C string would end.
  // `/`, 0x7f and the two bytes of a non-ASCII letter must come through unchanged.
  append_escaped(out, std::string("\x01\x1f\"\\/\x7f\xc3\xa9\b\t\n\f\r\0", 14));
  EXPECT_EQ(out, std::string("\"\\u0001\\u001f\\\"\\\\/\x7f\xc3\xa9\\b\\t\\n\\f\\r\\u0000\""));
}

TEST(Writer, DoublesInTheirShortestForm) {
  // The pairs 1e15 / 1e16 and 1e-5 / 1e-6 sit on either side of the switch from plain digits to an
  // exponent. Whole numbers in plain form keep ".0", and negative zero keeps its sign.
  const std::vector<std::pair<double, std::string>> cases = {{1.0, "1.0"},
                                                             {0.5, "0.5"},
                                                             {1e21, "1e21"},
                                                             {1e15, "1000000000000000.0"},
                                                             {1e16, "1e16"},
                                                             {-0.0, "-0.0"},
                                                             {0.0001, "0.0001"},
                                                             {1e-5, "0.00001"},
                                                             {1e-6, "1e-6"},
                                                             {123.456, "123.456"},
                                                             {1.5e300, "1.5e300"},
                                                             {18446744073709551616.0, "1.8446744073709552e19"},
                                                             {0.1 + 0.2, "0.30000000000000004"}};
  for (const auto& [v, text] : cases) EXPECT_EQ(format_double(v), text) << text;
}

TEST(Writer, FreeValuesWriteNonFiniteNumbersAsNull) {
  // Infinity is held as a Double and becomes null only when written; -3 is stored as Signed and 7
  // as Unsigned.
  Value::Array items{Value(std::numeric_limits<double>::infinity()), Value(-3), Value(std::uint64_t{7})};
  EXPECT_EQ(MUST(write_value(Value(items))), "[null,-3,7]");
  EXPECT_EQ(MUST(write_value(Value(Value::Array{}), true)), "[]");
}

TEST(Uuid, ParsesEveryFormAndWritesLowerCaseHyphenated) {
  const std::string canonical = "67e55044-10b1-426f-9247-bb680e5fe0c8";
  for (const char* form : {"67E55044-10B1-426F-9247-BB680E5FE0C8", "{67e55044-10b1-426f-9247-bb680e5fe0c8}",
                           "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8", "67e5504410b1426f9247bb680e5fe0c8"}) {
    EXPECT_EQ(MUST(Uuid::parse(form)).to_string(), canonical) << form;
  }
  // Groups are numbered from 0 in these reasons, so group 4 is the last one, whereas characters
  // count from 1. The last case has 35 valid characters before a two-byte letter, which is
  // reported whole at position 36.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"", "invalid length: found 0"},
      {"67e55044-10b1-426f-9247-bb680e5fe0c", "invalid group length in group 4: expected 12, found 11"},
      {"67e5504g10b1426f9247bb680e5fe0c8", "invalid character: found `g` at 8"},
      {"{67e55044-10b1-426f-9247-bb680e5fe0c8", "invalid character: found `{` at 1"},
      {"67e55044-10b1-426f-9247-bb68-0e5fe0c8", "invalid group count: expected 5, found 6"},
      {"67e55044-10b1-426f-92474-b680e5fe0c8", "invalid group length in group 3: expected 4, found 5"},
      {"67e55044-10b1-426f-9247-bb680e5fe0c\xc3\xa9", "invalid character: found `\xc3\xa9` at 36"},
  };
  for (const auto& [text, reason] : refused) {
    auto parsed = Uuid::parse(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().text(), reason) << text;
  }
  const Uuid a = Uuid::random();
  EXPECT_NE(a, Uuid::random());
  // Index 14 follows 8 digits, a hyphen, 4 digits and a hyphen: it is the version digit.
  EXPECT_EQ(a.to_string()[14], '4');
}

TEST(FoundValues, QuotedTextsEscapeWhatDoesNotPrint) {
  EXPECT_EQ(debug_quoted("plain 'text'"), "\"plain 'text'\"");
  // The explicit length 6 keeps the leading NUL, which would otherwise make the text empty.
  EXPECT_EQ(debug_quoted(std::string("\0\t\r\n\\\"", 6)), R"("\0\t\r\n\\\"")");
  EXPECT_EQ(debug_quoted("\x7f\xc2\xa0\xe2\x80\x8b\xe2\x80\xa8"), R"("\u{7f}\u{a0}\u{200b}\u{2028}")");
  // The letter and the emoji stay as they are, while the combining accent U+0301 between them is
  // escaped.
  EXPECT_EQ(debug_quoted("\xd0\xaf\xcc\x81 \xf0\x9f\x98\x80"), "\"\xd0\xaf\\u{301} \xf0\x9f\x98\x80\"");
}

TEST(JsonErrorText, WithAndWithoutPosition) {
  EXPECT_EQ((JsonError{"missing field `id`", 1, 7}).text(), "missing field `id` at line 1 column 7");
  EXPECT_EQ((JsonError{"data did not match", 0, 0}).text(), "data did not match");
  // The conversion to Error is implicit and puts the position into the text.
  const Error e = JsonError{"x", 2, 3};
  EXPECT_EQ(e.kind(), ErrorKind::Json);
  EXPECT_EQ(e.text(), "x at line 2 column 3");
}

}  // namespace
}  // namespace moor::json

// Small records that use every feature of the record declarations, and the
// table-driven cases of the record rules (cases/*.jsonl).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "moor-core/json/record.h"
#include "moor-core/json/record_registry.h"
#include "moor-core/json/url_codec.h"
#include "moor-core/testing/record_cases.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::json::sample {

enum class Color { Red, Green, Blue };
// Each enumerator stands beside the text that documents use for it. The texts are lower case while
// the enumerators are not, so renaming an enumerator leaves documents unchanged, but editing a
// text changes the format.
constexpr auto json_enum(Color) {
  return variants<Color>({{Color::Red, "red"}, {Color::Green, "green"}, {Color::Blue, "blue"}});
}
enum class Side { Left, Right };
constexpr auto json_enum(Side) { return variants<Side>({{Side::Left, "left"}, {Side::Right, "right"}}); }
enum class Only { One };
constexpr auto json_enum(Only) { return variants<Only>({{Only::One, "one"}}); }

// Three required keys and an optional one that is always written.
struct Entry {
  std::string id;
  std::uint16_t port = 0;
  std::optional<std::string> note;
  bool flag = false;

  static constexpr auto json_record() {
    return record<Entry>("Entry", field("id", &Entry::id), field("port", &Entry::port), field("note", &Entry::note),
                         field("flag", &Entry::flag).defaulted());
  }
};

struct Single {
  std::string value;
  static constexpr auto json_record() { return record<Single>("Single", field("value", &Single::value)); }
};

// Every key defaulted: no array-length text.
struct Options {
  std::string method = "password";
  bool enabled = false;
  static constexpr auto json_record() {
    return record<Options>("Options", field("method", &Options::method).defaulted(),
                           field("enabled", &Options::enabled).defaulted());
  }
  // True while both members still hold their initial values. Sample's omit_if asks this to decide
  // whether the options key is left out, so the literals here must follow the initialisers above:
  // if method began as another text, a fresh Options would no longer count as empty.
  [[nodiscard]] bool empty() const { return method == "password" && !enabled; }
};

struct Sample {
  Uuid id;
  std::string name;
  std::uint64_t size = 0;
  std::uint32_t format = 0;
  std::uint8_t level = 0;
  std::int64_t offset = 0;
  std::uint64_t count = 0;
  std::optional<std::uint64_t> total;
  std::optional<std::string> base;
  Color color = Color::Red;
  std::vector<Entry> entries;
  std::map<std::string, std::string> labels;
  std::set<std::string> tags;
  std::vector<std::pair<std::string, std::string>> headers;
  Side side = Side::Left;
  Only only = Only::One;
  std::filesystem::path path;
  Options options;
  Value extra;

  static constexpr auto json_record() {
    // The modifiers differ on purpose between fields of like type. count names the usize codec
    // while size, also a 64-bit unsigned, takes the default one. total and base are both optional,
    // but only base has omit_if_absent; labels and tags are both defaulted, but only tags has
    // omit_if_empty. Making neighbours uniform would lose one of the combinations under test.
    return record<Sample>(
        "Sample", field("id", &Sample::id), field("name", &Sample::name), field("size", &Sample::size),
        field("format", &Sample::format), field("level", &Sample::level), field("offset", &Sample::offset),
        field("count", &Sample::count, usize), field("total", &Sample::total),
        field("base", &Sample::base).omit_if_absent(), field("color", &Sample::color),
        field("entries", &Sample::entries).defaulted(), field("labels", &Sample::labels).defaulted(),
        field("tags", &Sample::tags).defaulted().omit_if_empty(), field("headers", &Sample::headers).defaulted(),
        field("side", &Sample::side).defaulted(), field("only", &Sample::only).defaulted(),
        field("path", &Sample::path).defaulted(),
        field("options", &Sample::options).defaulted().omit_if([](const Options& o) { return o.empty(); }),
        field("extra", &Sample::extra).defaulted());
  }
};

// A value given either as a bare text or as an object; written as the object.
struct Key {
  std::string url;
  std::optional<std::string> accept;

  // Describes the object form alone. The bare-text form exists only in kKeyCodec, so code that
  // reads a Key through this declaration does not get it.
  static constexpr auto json_record() {
    return record<Key>("Key", field("url", &Key::url), field("accept", &Key::accept)).object_only();
  }
};
// Joins the object form and the text form of Key. Users have to name this codec, because Key's own
// json_record knows nothing of the text form: KeySet does so in its list, and the SampleKey round
// trip passes it to both decode and encode.
constexpr auto kKeyCodec = untagged<Key>("SampleKey", RecordCodec<Key>{},
                                         TextFormCodec<Key>{"a string",
                                                            [](Reader&, std::string_view s, Key& k) {
                                                              // A bare text fills url and leaves accept untouched,
                                                              // so "abc" read into a fresh Key gives url "abc" and
                                                              // no accept. The lambda returns true for whatever
                                                              // text it gets, the empty one included.
                                                              k.url = std::string(s);
                                                              return true;
                                                            },
                                                            [](const Key& k) { return k.url; }},
                                         RecordCodec<Key>{});

struct KeySet {
  std::vector<Key> seen;
  static constexpr auto json_record() {
    // Each element goes through kKeyCodec, so one array may mix bare texts and objects.
    return record<KeySet>("KeySet", field("seen", &KeySet::seen, list(kKeyCodec)));
  }
};

struct Tree {
  std::vector<Value> values;
  std::vector<std::vector<std::vector<std::string>>> nested;
  static constexpr auto json_record() {
    return record<Tree>("Tree", field("values", &Tree::values).defaulted(),
                        field("nested", &Tree::nested).defaulted());
  }
};

struct Link {
  Url url;
  std::optional<Url> next;
  static constexpr auto json_record() {
    // Neither field names a codec. The one for Url is found by argument-dependent lookup of
    // json_codec in url_codec.h, which is why that header must stay included here.
    return record<Link>("Link", field("url", &Link::url), field("next", &Link::next).omit_if_absent());
  }
};

// The name given here is the one case files use in their "record" member, and it need not equal
// the name inside json_record: this record is declared as "Link" but looked up as "SampleLink".
// The table is shared by all modules linked into the program, so names must not clash across them.
MOOR_JSON_REGISTER_RECORD(Link, "SampleLink");
MOOR_JSON_REGISTER_RECORD(Entry, "SampleEntry");
MOOR_JSON_REGISTER_RECORD(Single, "SampleSingle");
MOOR_JSON_REGISTER_RECORD(Options, "SampleOptions");
MOOR_JSON_REGISTER_RECORD(Sample, "Sample");
MOOR_JSON_REGISTER_RECORD(KeySet, "SampleKeySet");
MOOR_JSON_REGISTER_RECORD(Tree, "SampleTree");
// Written out by hand because round_trip<Key> would call decode without kKeyCodec. The lambda must
// capture nothing, since the table holds plain function pointers. Commas in its body must stay
// inside parentheses, or the preprocessor would take them as separators of macro arguments.
MOOR_JSON_REGISTER_ROUND_TRIP("SampleKey", [](std::string_view doc) -> Result<std::string> {
  auto key = decode<Key>(doc, kKeyCodec);
  if (!key) return std::move(key).error();
  return encode(*key, kKeyCodec);
});
// A free value has no record type, so this entry goes through parse_value and write_value instead
// of decode and encode.
MOOR_JSON_REGISTER_ROUND_TRIP("FreeValue", [](std::string_view doc) -> Result<std::string> {
  auto value = parse_value(doc);
  if (!value) return std::move(value).error();
  return write_value(*value);
});

// Every record of moor_core is linked into this test, so it runs the case
// folders of every module (moor-core/*/cases) and those of MOOR_RECORD_CASES.
TEST(RecordCases, CaseFilesOfEveryModuleAndOfTheEnvironment) {
  std::vector<std::filesystem::path> folders;
  for (const auto& module : std::filesystem::directory_iterator(moor::testing::source_dir() / "moor-core")) {
    // Entries without a cases folder are passed over; plain files directly under moor-core fall
    // out the same way, as nothing can lie beneath them.
    if (std::filesystem::is_directory(module.path() / "cases")) folders.push_back(module.path() / "cases");
  }
  // Directory iteration has no specified order, so sorting keeps the order of runs and failure
  // messages the same on every machine.
  std::sort(folders.begin(), folders.end());
  moor::testing::expect_record_cases(folders);
}

// Feeds the case runner one file with three cases and an empty line, and checks the counts: one
// skipped, one failed, one passed. The empty line adds to none of them.
TEST(RecordCases, UnknownRecordsAreSkippedAndWrongResultsFail) {
  moor::testing::TempDir dir;
  // The first case names a record that is not registered. The second reads an object with the key
  // value but expects "{}", so it must fail. The third supplies its input as base64 and expects an
  // error, so it passes when reading fails with exactly that message and position.
  moor::testing::write_file(
      dir / "a.jsonl",
      "{\"name\":\"later\",\"record\":\"NotYetWritten\",\"input\":\"{}\",\"expect\":{\"written\":\"{}\"}}\n"
      "\n"
      "{\"name\":\"wrong\",\"record\":\"SampleSingle\",\"input\":\"{\\\"value\\\":\\\"x\\\"}\","
      "\"expect\":{\"written\":\"{}\"}}\n"
      "{\"name\":\"bytes\",\"record\":\"SampleSingle\",\"input_base64\":\"eyJ2YWx1ZSI6IoAifQ==\","
      "\"expect\":{\"error\":\"invalid unicode code point at line 1 column 12\"}}\n");
  const auto results = moor::testing::run_record_case_folders({dir.path()});
  EXPECT_EQ(results.passed, 1);
  // ASSERT rather than EXPECT, because the next line indexes the first failure and must not run on
  // an empty list.
  ASSERT_EQ(results.failures.size(), 1u);
  EXPECT_NE(results.failures[0].find("wrong"), std::string::npos);
  // Skips are keyed by the record's name, not by the case's name "later". If the key is absent,
  // at() throws and the test fails.
  EXPECT_EQ(results.skipped.at("NotYetWritten"), 1);
}

}  // namespace moor::json::sample

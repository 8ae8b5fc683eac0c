/*
 * Checks update selection, version order, the version parser's messages, the redirect limit and
 * the URL rule. Selection cases are data: each JSON line goes through outcome, which runs the
 * manifest parser and the selector in turn and shapes their answer as JSON to compare with the
 * expected value. The other tests keep their inputs in tables in the code. Where a localized text
 * is compared, a UiLanguageScope is held while the error is made, because its text is fixed in the
 * language of that moment.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "moor-core/base/ui_language.h"
#include "moor-core/json/value.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-desktop/update_check/update_manifest.h"

namespace moor::desktop {
namespace {

namespace fs = std::filesystem;
using moor::json::Value;

// What parse_update_manifest followed by select_update_asset answers, in the
// shape of a case file's "expect".
Value outcome(std::string_view body, const SemanticVersion& current, std::string_view target) {
  // TRY returns the error from the function around it, so both calls sit in a lambda that returns
  // a Result; outcome itself can then turn a failure of either one into a Value.
  auto select = [&]() -> moor::Result<std::optional<UpdateInfo>> {
    const UpdateManifest manifest = TRY(parse_update_manifest(body));
    return select_update_asset(manifest, current, target);
  };
  const auto result = select();
  if (!result) return Value::Object{{"error", result.error().chain_text()}};
  // Success with an empty optional is its own answer, "none", distinct from an error: the version
  // is not newer or the target has no package.
  if (!*result) return Value::Object{{"none", true}};
  const UpdateInfo& info = **result;
  return Value::Object{{"update", Value::Object{{"version", info.version.to_string()},
                                                {"url", info.url.href()},
                                                {"signature", info.signature},
                                                {"notes", info.notes ? Value(*info.notes) : Value(nullptr)},
                                                {"pub_date", Value(info.pub_date)}}}};
}

// Lists the built-in case folder's files first, then those of the folder named by
// MOOR_UPDATE_CASES. An empty variable counts as unset.
std::vector<fs::path> case_files() {
  std::vector<fs::path> folders{moor::testing::source_dir() / "moor-desktop/update_check/cases"};
  if (const char* extra = std::getenv("MOOR_UPDATE_CASES"); extra != nullptr && *extra != '\0') {
    folders.emplace_back(extra);
  }
  std::vector<fs::path> files;
  for (const fs::path& folder : folders) {
    EXPECT_TRUE(fs::is_directory(folder)) << "no case folder " << folder;
    // EXPECT_TRUE records the failure but goes on, so this skip is needed: directory_iterator
    // would throw on a missing folder.
    if (!fs::is_directory(folder)) continue;
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() == ".jsonl") found.push_back(entry.path());
    }
    // Directory iteration has no specified order; sorting within each folder makes runs
    // repeatable.
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

// The case files: one case a line, {"name", "lang", "current", "target",
// "manifest", "expect"} (see the folder's file for the shapes of "expect").
TEST(SelectUpdateAsset, CaseFiles) {
  int cases = 0;
  for (const fs::path& file : case_files()) {
    std::ifstream in(file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      // A blank line is skipped but still counted, so the number in the trace is the line's place
      // in the file. The \r covers files with CRLF line ends.
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      SCOPED_TRACE(file.filename().string() + ":" + std::to_string(number));
      auto parsed = moor::json::parse_value(line);
      // A malformed line ends the whole test, not just its case: the lines and files after it are
      // not run.
      ASSERT_TRUE(parsed) << parsed.error().text();
      const Value& c = *parsed;
      // A missing key and a value that is not a string both read as empty. Without "current" the
      // version parse below then fails the test, while without "lang" the case runs in English.
      auto text = [&](std::string_view key) -> std::string {
        const Value* v = c.find(key);
        return v != nullptr && v->as_string() != nullptr ? *v->as_string() : std::string();
      };
      SCOPED_TRACE(text("name"));
      ASSERT_NE(c.find("expect"), nullptr);
      // Must be alive when outcome runs, since the error texts are made there; it ends with the
      // case, so the next line can choose another language.
      const moor::UiLanguageScope language(text("lang") == "ru" ? moor::kUiRussian : moor::kUiEnglish);
      const auto current = SemanticVersion::parse(text("current"));
      ASSERT_TRUE(current) << current.error().text();
      const Value actual = outcome(text("manifest"), *current, text("target"));
      EXPECT_EQ(*moor::json::write_value(actual), *moor::json::write_value(*c.find("expect")));
      ++cases;
    }
  }
  // Without this, empty case folders would let the test pass with nothing checked.
  EXPECT_GT(cases, 0);
}

// select_update_asset relies on this order to tell newer from not newer. Numeric identifiers
// compare as numbers (beta.2 below beta.11) and rank below words (alpha.1 below alpha.beta); a
// pre-release ranks below its release. Build metadata decides last: none, then +0, +00, +1, +01,
// +2, +10, +a, so extra leading zeros break a tie between equal numbers.
TEST(SemanticVersion, OrdersByPrecedenceThenBuild) {
  // Each version ranks strictly below the next.
  const std::vector<std::string> ascending = {
      "0.2.7-alpha", "0.2.7-alpha.1", "0.2.7-alpha.beta", "0.2.7-beta", "0.2.7-beta.2", "0.2.7-beta.11",
      "0.2.7-rc.1",  "0.2.7",         "0.2.7+0",          "0.2.7+00",   "0.2.7+1",      "0.2.7+01",
      "0.2.7+2",     "0.2.7+10",      "0.2.7+a",          "0.2.7+a.1",  "0.2.8",        "0.10.0",
      "1.0.0-0",     "1.0.0-9",       "1.0.0-10",         "1.0.0-a",    "1.0.0",        "18446744073709551615.0.0"};
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    SCOPED_TRACE(ascending[i] + " < " + ascending[i + 1]);
    const SemanticVersion lower = MUST(SemanticVersion::parse(ascending[i]));
    const SemanticVersion higher = MUST(SemanticVersion::parse(ascending[i + 1]));
    EXPECT_LT(lower, higher);
    EXPECT_GT(higher, lower);
    // The text must survive the round trip exactly, including the zeros of builds such as +00 and
    // +01.
    EXPECT_EQ(lower.to_string(), ascending[i]);
  }
}

// The message names the part being read when parsing stopped: "1" ends within the major number,
// "1.2." within the patch number. A character that cannot belong to an identifier ends it, so
// "1.0.0-é" reports an empty segment. The last input is one above the largest 64-bit value, which
// the order test accepts as a major number.
TEST(SemanticVersion, RefusesWithTheParsersText) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "empty string, expected a semver version"},
      {" 1.0.0", "unexpected character ' ' while parsing major version number"},
      {"1.0.0\t", "unexpected character '\\t' after patch version number"},
      {"1", "unexpected end of input while parsing major version number"},
      {"1.2.", "unexpected end of input while parsing patch version number"},
      {"1;2.3", "unexpected character ';' after major version number"},
      {"1.2.3.4", "unexpected character '.' after patch version number"},
      {"01.0.0", "invalid leading zero in major version number"},
      {"1.0.0-01", "invalid leading zero in pre-release identifier"},
      {"1.0.0-a..1", "empty identifier segment in pre-release identifier"},
      {"1.0.0+", "empty identifier segment in build metadata"},
      {"1.0.0+x_y", "unexpected character '_' after build metadata"},
      {"1.0.0-é", "empty identifier segment in pre-release identifier"},
      {"é.0.0", "unexpected character 'é' while parsing major version number"},
      {"18446744073709551616.0.0", "value of major version number exceeds u64::MAX"},
  };
  for (const auto& [input, message] : cases) {
    SCOPED_TRACE(input);
    const auto parsed = SemanticVersion::parse(input);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().text(), message);
  }
  EXPECT_EQ(MUST(SemanticVersion::parse("1.0.0+001")).build, "001");  // build metadata may have leading zeros
}

TEST(UpdateRedirect, FollowsAtMostFourHttpsRedirects) {
  const moor::UiLanguageScope english(moor::kUiEnglish);
  const moor::Url next = MUST(moor::Url::parse("https://mirror.example.org/latest.json"));
  std::vector<moor::Url> visited{MUST(moor::Url::parse("https://updates.example.org/updates/latest.json"))};
  // visited grows from 1 to 4 entries over the passing rounds and holds 5 afterwards, which is
  // over the limit. The same URL is pushed each time, so a repeated address is not refused by
  // itself.
  for (int followed = 0; followed < 4; ++followed) {
    SCOPED_TRACE(followed);
    EXPECT_TRUE(check_update_redirect(next, visited));
    visited.push_back(next);
  }
  const auto fifth = check_update_redirect(next, visited);
  ASSERT_FALSE(fifth);
  EXPECT_EQ(fifth.error().chain_text(), "Invalid update redirect");

  // With one visited URL the limit cannot be the cause, so each refusal below comes from the
  // scheme or the credentials.
  const std::vector<moor::Url> first{visited.front()};
  for (const char* refused : {"http://mirror.example.org/latest.json", "https://user@mirror.example.org/",
                              "https://:secret@mirror.example.org/", "ftp://mirror.example.org/latest.json"}) {
    SCOPED_TRACE(refused);
    const auto result = check_update_redirect(MUST(moor::Url::parse(refused)), first);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().chain_text(), "Invalid update redirect");
  }
  // The inner scope takes over from the English one for the rest of the test.
  const moor::UiLanguageScope russian(moor::kUiRussian);
  EXPECT_EQ(check_update_redirect(MUST(moor::Url::parse("http://a.example/")), first).error().text(),
            "Недопустимое перенаправление при обновлении");
}

TEST(UpdateUrl, MustBeHttpsWithoutCredentials) {
  const moor::UiLanguageScope english(moor::kUiEnglish);
  // Parsing lowercases the host, so the result is compared with the normalized address, not with
  // the input.
  EXPECT_EQ(MUST(require_https_update_url("https://Updates.Example.org/updates/latest.json")).href(),
            "https://updates.example.org/updates/latest.json");
  // The last two inputs fail in the URL parser, before the scheme is looked at, and so carry the
  // parser's own text.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"http://updates.example.org/updates/latest.json", "The update URL must use HTTPS"},
      {"HTTP://updates.example.org/", "The update URL must use HTTPS"},
      {"https://me@updates.example.org/", "The update URL must use HTTPS"},
      {"wss://updates.example.org/", "The update URL must use HTTPS"},
      {"updates.example.org/updates/latest.json", "relative URL without a base"},
      {"https://", "empty host"},
  };
  for (const auto& [input, message] : refused) {
    SCOPED_TRACE(input);
    const auto result = require_https_update_url(input);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().chain_text(), message);
  }
}

}  // namespace
}  // namespace moor::desktop

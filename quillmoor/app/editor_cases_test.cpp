// The table of editor conversions: the project's own cases in editor_cases/
// and every *.jsonl file of the folder named by MOOR_EDITOR_CASES. One JSON
// object a line:
//   {"name", "lang": "en"|"ru", "call": "build_project_settings" |
//    "build_source_settings" | "parse_ssh_endpoint:site" |
//    "parse_ssh_endpoint:database",
//    "editor": {"project": <Profile>, "saved_project": <Profile>|null,
//               "fields": {"<field name>": "<text>"}, "source_host_key_trusted",
//               "database_host_key_trusted", "home": "<folder>"|null},
//    "expect": {"error": "<text>"} | {"draft": {"project", "source_secret",
//               "database_password", "database_ssh_password"}} |
//              {"source": <SourceConfig>} | {"endpoint": ["<host>", <port>]}}
// Records are compared as parsed values. An unknown call fails the case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "moor-core/base/ui_language.h"
#include "moor-core/json/record.h"
#include "moor-core/json/value.h"
#include "moor-core/testing/temp_dir.h"
#include "quillmoor/app/editor_conversion.h"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;
using moor::json::Value;

// The decoder takes text, not a parsed value, so the value is written out again first. A failure
// of either step is returned to the caller.
template <class T>
moor::Result<T> decode_value(const Value& value) {
  const std::string text = TRY(moor::json::write_value(value));
  return moor::json::decode<T>(text);
}

// Used only inside failure messages, so a value that cannot be written gives a marker instead of a
// second error.
std::string describe(const Value& value) {
  auto text = moor::json::write_value(value);
  return text ? *text : "<unwritable>";
}

// The field a case names by its snake_case name; none for an unknown name.
std::optional<Field> field_from_name(std::string_view name) {
  // Walks the enumerators by number, so Name must stay the first and DbSshPrivateKeyPath the last,
  // with no gaps between. A field added outside this range would be reported as a bad field in
  // every case that names it.
  for (auto n = static_cast<std::uint8_t>(Field::Name); n <= static_cast<std::uint8_t>(Field::DbSshPrivateKeyPath);
       ++n) {
    const auto field = static_cast<Field>(n);
    if (field_name(field) == name) return field;
  }
  return std::nullopt;
}

// A missing key reads as null, so a case may leave out a key or write null with the same effect.
// The null is static because a reference to it is returned.
const Value& member(const Value& object, std::string_view key) {
  static const Value null;
  const Value* found = object.find(key);
  return found != nullptr ? *found : null;
}

// A missing key or a value that is not a boolean counts as false, so host keys are untrusted
// unless a case says otherwise.
bool flag(const Value& object, std::string_view key) {
  const bool* b = member(object, key).as_bool();
  return b != nullptr && *b;
}

// Builds the editor of a case; an error text names what was malformed.
moor::Result<ProjectEditor> editor_of_case(const Value& spec, HomeFolder& home) {
  ProjectEditor editor;
  editor.project = TRY(decode_value<moor::Profile>(member(spec, "project")));
  if (!member(spec, "saved_project").is_null()) {
    editor.saved_project = TRY(decode_value<moor::Profile>(member(spec, "saved_project")));
  }
  // A case without "fields" keeps the editor's default texts. An unknown name or a text that is
  // not a string stops the case, so a misspelt field cannot pass unnoticed.
  if (const Value::Object* fields = member(spec, "fields").as_object()) {
    for (const auto& [key, text] : *fields) {
      const std::optional<Field> id = field_from_name(key);
      if (!id || text.as_string() == nullptr) return moor::Error("bad field " + key);
      editor.field_texts.set(*id, std::string(*text.as_string()));
    }
  }
  editor.source_host_key_trusted = flag(spec, "source_host_key_trusted");
  editor.database_host_key_trusted = flag(spec, "database_host_key_trusted");
  // When "home" is null or missing, the caller's HomeFolder stays as it was passed in.
  if (const std::string* h = member(spec, "home").as_string()) home = *h;
  return editor;
}

// The quotes tell an empty secret from none: "" against null. build_project_settings can return
// either for the database password, so the two must not compare equal.
std::string secret_text(const std::optional<moor::SecretBuffer>& secret) {
  return secret ? "\"" + std::string(secret->view()) + "\"" : "null";
}

// Gives the expected value the same form as secret_text. A value that is neither null nor a string
// is shown as JSON, so the mismatch message tells what the case holds.
std::string expected_secret(const Value& draft, std::string_view key) {
  const Value& v = member(draft, key);
  return v.is_null() ? "null" : "\"" + (v.as_string() ? *v.as_string() : describe(v)) + "\"";
}

// Runs one case; an empty answer is a pass, else why it failed.
std::string run_case(const Value& c) {
  const std::string* call = member(c, "call").as_string();
  const std::string* lang = member(c, "lang").as_string();
  // Must be in place before any conversion, since error texts are compared word for word in the
  // language of the case. Any language but "ru" runs as English.
  moor::UiLanguageScope language(lang != nullptr && *lang == "ru" ? moor::kUiRussian : moor::kUiEnglish);
  HomeFolder home;
  auto editor = editor_of_case(member(c, "editor"), home);
  if (!editor) return "malformed editor: " + editor.error().chain_text();
  const Value& expect = member(c, "expect");
  const Value& want_error = member(expect, "error");

  // Passes only when the case expects an error with exactly this text. A case that expects a
  // result has no error text and fails here.
  auto check_error = [&](const moor::Error& error) -> std::string {
    if (want_error.as_string() != nullptr && error.chain_text() == *want_error.as_string()) return {};
    return "failed with \"" + error.chain_text() + "\", expected " + describe(expect);
  };
  // Empty when the case expects no error. It is asked before the expected record is decoded,
  // because an error case has no such record and would otherwise be called malformed.
  auto unexpected_success = [&]() -> std::string {
    return want_error.is_null() ? std::string() : "succeeded, expected error " + describe(want_error);
  };

  if (call == nullptr) return "no call";
  if (*call == "build_source_settings") {
    auto source = build_source_settings(*editor, home);
    if (!source) return check_error(source.error());
    if (auto err = unexpected_success(); !err.empty()) return err;
    auto want = decode_value<moor::SourceConfig>(member(expect, "source"));
    if (!want) return "malformed expected source: " + want.error().chain_text();
    if (*want != *source) return "source " + MUST(moor::encode_source_config(*source)) + " != expected";
    return {};
  }
  if (*call == "build_project_settings") {
    auto draft = build_project_settings(*editor, home);
    if (!draft) return check_error(draft.error());
    if (auto err = unexpected_success(); !err.empty()) return err;
    const Value& want = member(expect, "draft");
    auto project = decode_value<moor::Profile>(member(want, "project"));
    if (!project) return "malformed expected project: " + project.error().chain_text();
    if (*project != draft->project)
      return "project " + MUST(moor::write_profile_json(draft->project)) + " != expected";
    // Pointers to the secrets let one loop check all three without copying them.
    for (const auto& [key, got] : {std::pair{"source_secret", &draft->source_secret},
                                   std::pair{"database_password", &draft->database_password},
                                   std::pair{"database_ssh_password", &draft->database_ssh_password}}) {
      if (secret_text(*got) != expected_secret(want, key)) {
        return std::string(key) + " " + secret_text(*got) + " != " + expected_secret(want, key);
      }
    }
    return {};
  }
  if (*call == "parse_ssh_endpoint:site" || *call == "parse_ssh_endpoint:database") {
    auto endpoint =
        parse_ssh_endpoint(*editor, *call == "parse_ssh_endpoint:site" ? SshTarget::Site : SshTarget::Database);
    if (!endpoint) return check_error(endpoint.error());
    if (auto err = unexpected_success(); !err.empty()) return err;
    const Value::Array* want = member(expect, "endpoint").as_array();
    // Exactly a host string and an unsigned port are accepted, as in ["example.org", 22]. The test
    // must precede the reads below, which dereference both elements.
    if (want == nullptr || want->size() != 2 || (*want)[0].as_string() == nullptr ||
        (*want)[1].as_unsigned() == nullptr) {
      return "malformed expected endpoint";
    }
    if (*(*want)[0].as_string() != endpoint->first || *(*want)[1].as_unsigned() != endpoint->second) {
      return "endpoint " + endpoint->first + ":" + std::to_string(endpoint->second);
    }
    return {};
  }
  return "unknown call " + *call;
}

void run_case_folder(const fs::path& folder) {
  ASSERT_TRUE(fs::is_directory(folder)) << folder;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".jsonl") files.push_back(entry.path());
  }
  // The order of a directory walk is unspecified; sorting makes the failures come out in the same
  // order on each run.
  std::sort(files.begin(), files.end());
  int passed = 0;
  for (const fs::path& file : files) {
    std::ifstream in(file);
    std::string line;
    // Blank lines are skipped but still counted, so the number in a failure is the real line in
    // the file.
    for (int number = 1; std::getline(in, line); ++number) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      const std::string where = file.filename().string() + ":" + std::to_string(number);
      auto value = moor::json::parse_value(line);
      if (!value) {
        // A non-fatal failure, so one unreadable line does not keep the remaining cases from
        // running.
        ADD_FAILURE() << where << " unreadable: " << value.error().chain_text();
        continue;
      }
      const std::string* name = member(*value, "name").as_string();
      const std::string why = run_case(*value);
      if (why.empty()) {
        ++passed;
      } else {
        ADD_FAILURE() << where << " " << (name ? *name : "?") << ": " << why;
      }
    }
  }
  // A folder without cases fails nothing, so this count is what shows how much was run.
  std::cout << folder << ": " << passed << " cases passed\n";
}

TEST(EditorCasesTest, ConversionCasesOfTheProjectAndOfMoorEditorCases) {
  run_case_folder(moor::testing::source_dir() / "quillmoor/app/editor_cases");
  // An unset and an empty variable both mean that there is no extra folder. A folder that is named
  // but missing fails the test.
  if (const char* extra = std::getenv("MOOR_EDITOR_CASES"); extra != nullptr && *extra != '\0') {
    run_case_folder(extra);
  }
}

// The editor has to be well formed, because run_case builds it before it looks at the call. The
// expected error is there to show that no expectation can turn an unknown call into a pass.
TEST(EditorCasesTest, AnUnknownCallFails) {
  auto c = moor::json::parse_value(
      R"({"name":"x","lang":"en","call":"build_everything","editor":{"project":)"
      R"({"id":"","name":"","domain":"","source":{"kind":"ftp","root":""}}},"expect":{"error":"x"}})");
  ASSERT_TRUE(c);
  EXPECT_EQ(run_case(*c), "unknown call build_everything");
}

}  // namespace
}  // namespace quillmoor

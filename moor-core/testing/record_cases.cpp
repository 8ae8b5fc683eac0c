#include "moor-core/testing/record_cases.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "moor-core/json/record_registry.h"
#include "moor-core/json/value.h"

namespace moor::testing {
namespace {

std::optional<std::string> decode_base64(std::string_view text) {
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (const char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') {
      v = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      v = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      v = c - '0' + 52;
    } else if (c == '+' || c == '-') {
      v = 62;
    } else if (c == '/' || c == '_') {
      v = 63;
    } else if (c == '=' || c == '\n' || c == '\r' || c == ' ') {
      continue;
    } else {
      return std::nullopt;
    }
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

const std::string* string_member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m == nullptr ? nullptr : m->as_string();
}

// One case: empty when it passed, "skipped" handled by the caller.
std::string run_case(const json::Value& c, const std::string& record, json::RoundTrip fn) {
  std::string input;
  if (const std::string* s = string_member(c, "input")) {
    input = *s;
  } else if (const std::string* b = string_member(c, "input_base64")) {
    auto bytes = decode_base64(*b);
    if (!bytes) return "input_base64 is not base64";
    input = std::move(*bytes);
  } else {
    return "the case has neither input nor input_base64";
  }
  const json::Value* expect = c.find("expect");
  if (expect == nullptr) return "the case has no expect";
  const auto result = fn(input);
  if (const std::string* written = string_member(*expect, "written")) {
    if (!result) return fmt::format("{}: expected {}, got the error \"{}\"", record, *written, result.error().text());
    if (*result != *written) return fmt::format("{}: expected {}, written {}", record, *written, *result);
    return {};
  }
  if (const std::string* error = string_member(*expect, "error")) {
    if (result) return fmt::format("{}: expected the error \"{}\", read and wrote {}", record, *error, *result);
    if (result.error().text() != *error) {
      return fmt::format("{}: expected the error \"{}\", got \"{}\"", record, *error, result.error().text());
    }
    return {};
  }
  return "expect holds neither written nor error";
}

}  // namespace

int RecordCaseResults::skipped_count() const {
  int n = 0;
  for (const auto& [name, count] : skipped) n += count;
  return n;
}

void run_record_case_file(const std::filesystem::path& file, RecordCaseResults& results) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    results.failures.push_back(fmt::format("{}: cannot open", file.string()));
    return;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const std::string where = fmt::format("{}:{}", file.string(), number);
    auto parsed = json::parse_value(line);
    if (!parsed) {
      results.failures.push_back(fmt::format("{} the case line is not JSON: {}", where, parsed.error().text()));
      continue;
    }
    const std::string* name = string_member(*parsed, "name");
    const std::string* record = string_member(*parsed, "record");
    if (name == nullptr || record == nullptr) {
      results.failures.push_back(where + " the case lacks name or record");
      continue;
    }
    const json::RoundTrip fn = json::find_record(*record);
    if (fn == nullptr) {
      ++results.skipped[*record];
      continue;
    }
    std::string why = run_case(*parsed, *record, fn);
    if (why.empty()) {
      ++results.passed;
    } else {
      results.failures.push_back(fmt::format("{} {}: {}", where, *name, why));
    }
  }
}

RecordCaseResults run_record_case_folders(const std::vector<std::filesystem::path>& folders) {
  RecordCaseResults results;
  for (const auto& folder : folders) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
      results.failures.push_back(fmt::format("{}: no such case folder", folder.string()));
      continue;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      if (entry.path().extension() == ".jsonl") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) run_record_case_file(f, results);
  }
  return results;
}

std::vector<std::filesystem::path> record_case_folders_from_env() {
  std::vector<std::filesystem::path> folders;
  const char* env = std::getenv("MOOR_RECORD_CASES");
  if (env == nullptr) return folders;
  std::string_view rest(env);
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view part = rest.substr(0, colon);
    if (!part.empty()) folders.emplace_back(std::string(part));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return folders;
}

void expect_record_cases(const std::vector<std::filesystem::path>& folders) {
  std::vector<std::filesystem::path> all = folders;
  for (auto& f : record_case_folders_from_env()) all.push_back(std::move(f));
  const RecordCaseResults results = run_record_case_folders(all);
  for (const std::string& name : json::duplicate_record_names()) {
    ADD_FAILURE() << "two records are registered under the name " << name;
  }
  for (const std::string& failure : results.failures) ADD_FAILURE() << failure;
  std::cout << fmt::format("record cases: {} passed, {} failed, {} skipped\n", results.passed,
                           results.failures.size(), results.skipped_count());
  for (const auto& [record, count] : results.skipped) {
    std::cout << fmt::format("  skipped {} case(s) of the record {} (not linked in)\n", count, record);
  }
  ::testing::Test::RecordProperty("record_cases_passed", results.passed);
  ::testing::Test::RecordProperty("record_cases_skipped", results.skipped_count());
}

}  // namespace moor::testing

#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace moor::testing {

// Table-driven record tests from case files in JSON Lines, one case a line:
//
//   {"name": "...", "record": "FileRecord", "input": "<document>",
//    "expect": {"written": "<compact form written back>"}}
//   {"name": "...", "record": "FileRecord", "input_base64": "<bytes>",
//    "expect": {"error": "<error text with its position>"}}
//
// "input" is a JSON string whose UTF-8 bytes are the whole document;
// "input_base64" stands in for it when the bytes are not UTF-8. Records are
// looked up in the record table (moor-core/json/record_registry.h); a case
// naming a record that is not linked in counts as skipped.
struct RecordCaseResults {
  int passed = 0;
  std::vector<std::string> failures;   // "<file>:<line> <name>: <why>"
  std::map<std::string, int> skipped;  // record name -> cases skipped
  [[nodiscard]] int skipped_count() const;
};

// Runs one case file, adding to `results`.
void run_record_case_file(const std::filesystem::path& file, RecordCaseResults& results);
// Runs every *.jsonl file of each folder (in name order); a folder that does
// not exist is a failure.
[[nodiscard]] RecordCaseResults run_record_case_folders(const std::vector<std::filesystem::path>& folders);
// The folders listed in MOOR_RECORD_CASES (colon-separated), if any.
[[nodiscard]] std::vector<std::filesystem::path> record_case_folders_from_env();

// For GoogleTest: runs `folders` and those of MOOR_RECORD_CASES, reports each
// failing case as a test failure and prints the counts of passed and skipped
// cases (skipped ones by record name).
void expect_record_cases(const std::vector<std::filesystem::path>& folders);

}  // namespace moor::testing

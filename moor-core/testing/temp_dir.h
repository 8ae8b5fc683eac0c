#pragma once

#include <filesystem>
#include <string_view>

namespace moor::testing {

// A fresh folder under the system temporary folder, removed with its content
// when the object goes out of scope.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "moor-test-");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
  [[nodiscard]] std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

 private:
  std::filesystem::path m_path;
};

// Writes bytes to a file (creating parent folders); aborts the test on failure.
void write_file(const std::filesystem::path& path, std::string_view bytes);
// The whole content of a file, or an empty string when it cannot be read.
[[nodiscard]] std::string read_file(const std::filesystem::path& path);

// The repository's root folder (for test data kept in the tree).
[[nodiscard]] std::filesystem::path source_dir();

}  // namespace moor::testing

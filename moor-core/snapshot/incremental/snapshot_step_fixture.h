#pragma once

// The fixture shared by the snapshot step's tests (header only: not part of
// the library): a source folder, an archive folder, and snapshots of the
// folder made by the real step under fresh ids.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "moor-core/json/uuid.h"
#include "moor-core/snapshot/incremental/snapshot_step.h"
#include "moor-core/snapshot/local_folder_source.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::snapshot::test {

inline constexpr std::string_view kProfile = "profile-1";

// Every name in a folder, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class SnapshotStepFixture : public ::testing::Test {
 public:  // the case tables of the tests reach in
  SnapshotStepFixture() { std::filesystem::create_directories(m_archives); }

  void put(const std::string& path, std::string_view data) { moor::testing::write_file(m_source / path, data); }

  // A snapshot of the source folder under a fresh id, on `base` when given.
  Result<SnapshotArchive> snapshot(const std::optional<std::string>& base = std::nullopt,
                                   const SnapshotStepOptions& options = {},
                                   const StoredKind<SourceKind>& kind = SourceKind::Local) {
    LocalFolderSource source(m_source);
    SnapshotProgress progress;
    return create_snapshot_archive(source, kProfile, kind, m_archives, Uuid::random().to_string(), base, progress,
                                   format_checks_only(), options);
  }

  // The same, which must succeed; returns the manifest.
  Manifest made(const std::optional<std::string>& base = std::nullopt) {
    auto result = snapshot(base);
    EXPECT_TRUE(result) << result.error().report();
    return result ? result->manifest : Manifest{};
  }

  moor::testing::TempDir m_dir{"moor-incremental-"};
  std::filesystem::path m_source = m_dir / "source";
  std::filesystem::path m_archives = m_dir / "archives";
};

}  // namespace moor::snapshot::test

// The local folder source opens only what lies below its root: a listed path
// whose folder or file was swapped after the listing is refused, by openat2
// and by the descriptor walk used where the kernel lacks it.
#include "moor-core/snapshot/local_folder_source.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "moor-core/base/ui_language.h"
#include "moor-core/snapshot/archive_assembly.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::snapshot {
namespace {

using moor::testing::TempDir;
using moor::testing::write_file;

// Written to the files placed outside the root. It differs from the inside texts, so content read
// through a link could not pass for the real file.
constexpr std::string_view kOutside = "OUTSIDE-SECRET";

// Collects the stream in pieces of at most 4096 bytes until a read gives 0. A failed read also
// ends the loop and returns what came before it, so the caller notices it as a text that differs
// from the expected one.
std::string read_all(SourceFileReader& reader) {
  std::string bytes;
  std::array<std::byte, 4096> buffer{};
  for (;;) {
    auto n = reader.read(buffer);
    if (!n || *n == 0) return bytes;
    bytes.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
}

// Size and time stay 0: open_source_file uses only the path and takes the size from its own fstat.
SourceFile listed(std::vector<std::string> parts) { return SourceFile{std::move(parts), 0, 0}; }

// The parameter is the force_walk option, so each TEST_P body runs once with the descriptor walk
// forced and once without it.
class LocalSourceTest : public ::testing::TestWithParam<bool> {
 protected:
  // Also called by hand for each case below, so it has to be able to rebuild the source after it
  // was removed. The outside tree repeats the layout of docs: with docs linked to it,
  // docs/inner/report.txt names an existing file, and a refusal cannot come from a missing one.
  void SetUp() override {
    write_file(m_source / "docs/inner/report.txt", "inside");
    write_file(m_source / "top.txt", "top");
    write_file(m_outside / "inner/report.txt", kOutside);
    write_file(m_outside / "top.txt", kOutside);
  }

  // The folder at `name` below the source becomes a link to the same
  // layout outside the source.
  void swap_for_outside_link(const std::filesystem::path& name, const std::filesystem::path& target) {
    // The rename needs "moved-away" to be absent or empty, which is why the case loop removes it
    // before each round.
    std::filesystem::rename(m_source / name, m_dir / "moved-away");
    std::filesystem::create_directory_symlink(target, m_source / name);
  }

  [[nodiscard]] platform::OpenBeneathOptions options() const { return {.force_walk = GetParam()}; }

  // Must stay declared before the two paths, which are built from it. Both trees share this
  // parent, so "../outside/top.txt" seen from the source is a real file.
  TempDir m_dir{"moor-local-source-"};
  std::filesystem::path m_source = m_dir / "source";
  std::filesystem::path m_outside = m_dir / "outside";
};

TEST_P(LocalSourceTest, ListedFilesAreRead) {
  LocalFolderSource source(m_source, options());
  for (const auto& [parts, bytes] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"docs", "inner", "report.txt"}, "inside"}, {{"top.txt"}, "top"}}) {
    auto reader = source.open_source_file(listed(parts));
    ASSERT_TRUE(reader) << reader.error().report();
    EXPECT_EQ(read_all(**reader), bytes);
  }
}

// Each case opens a file once, changes the tree and opens again. The second open must fail with
// the exact text, whichever way the path is resolved.
TEST_P(LocalSourceTest, SwappedEntriesAreRefused) {
  struct Case {
    const char* name;
    std::function<void()> change;
    std::vector<std::string> path;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"parent folder became a link outside",
       [&] { swap_for_outside_link("docs", m_outside); },
       {"docs", "inner", "report.txt"},
       "Source changed or left root"},
      {"inner folder became a link outside",
       [&] { swap_for_outside_link("docs/inner", m_outside / "inner"); },
       {"docs", "inner", "report.txt"},
       "Source changed or left root"},
      {"file became a link outside",
       [&] {
         // create_symlink fails on a name that exists, so the file has to go first.
         std::filesystem::remove(m_source / "top.txt");
         std::filesystem::create_symlink(m_outside / "top.txt", m_source / "top.txt");
       },
       {"top.txt"},
       "Source changed or left root"},
      {"file became a folder",
       [&] {
         std::filesystem::remove(m_source / "top.txt");
         std::filesystem::create_directory(m_source / "top.txt");
       },
       {"top.txt"},
       "Source changed or left root"},
      {"folder became a file",
       [&] {
         // Here no link is involved: the walk meets a regular file where the path needs a folder,
         // and this too must be reported as a changed source, not as a bare system error.
         std::filesystem::remove_all(m_source / "docs");
         write_file(m_source / "docs", "now a file");
       },
       {"docs", "inner", "report.txt"},
       "Source changed or left root"},
      {"path climbs out", [] {}, {"..", "outside", "top.txt"}, "Source changed or left root"},
      {"file became a FIFO",
       [&] {
         std::filesystem::remove(m_source / "top.txt");
         // Nobody opens this FIFO for writing, so a blocking read-only open would hang the test.
         // The non-blocking open returns, and the file type check then gives the error.
         ASSERT_EQ(::mkfifo((m_source / "top.txt").c_str(), 0600), 0);
       },
       {"top.txt"},
       "Not a regular file: top.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from the same tree, whatever the previous one renamed, removed or
    // replaced. The cases leave the outside tree alone, so SetUp merely writes it again.
    std::filesystem::remove_all(m_source);
    std::filesystem::remove_all(m_dir / "moved-away");
    SetUp();
    // A new source for each case: an anchor kept from the previous round would still refer to the
    // source folder that was just removed.
    LocalFolderSource source(m_source, options());
    // The root is anchored on the first open, as in a backup.
    ASSERT_TRUE(source.open_source_file(listed({"docs", "inner", "report.txt"})));
    // The change comes after the root is anchored and before the second open, so the refusal
    // cannot depend on a root opened after the swap.
    c.change();
    auto reader = source.open_source_file(listed(c.path));
    ASSERT_FALSE(reader);
    EXPECT_EQ(reader.error().text(), c.error);
  }
}

// Becomes the suffix of the test names, so the two results must differ and hold only characters
// that gtest accepts there.
std::string mode_name(const ::testing::TestParamInfo<bool>& mode) {
  return mode.param ? "DescriptorWalk" : "Openat2";
}

INSTANTIATE_TEST_SUITE_P(Openat2AndWalk, LocalSourceTest, ::testing::Bool(), mode_name);

// Swaps a folder for a link to an outside folder between the listing and the
// copy, the window a backup of a changing folder leaves open.
class SwappingSource : public LocalFolderSource {
 public:
  SwappingSource(std::filesystem::path root, std::function<void()> swap)
      : LocalFolderSource(std::move(root)), m_swap(std::move(swap)) {}
  Result<SourceListing> list_source_files(const std::function<void(std::uint64_t)>& found) override {
    // The listing has to be complete before the swap. In the other order the walk would meet docs
    // as a link and merely exclude it, and the copy would never try to open the swapped path.
    auto listing = LocalFolderSource::list_source_files(found);
    m_swap();
    return listing;
  }

 private:
  std::function<void()> m_swap;
};

// Runs the whole assembly over a swapped folder. The archives go to a temporary folder of their
// own, so that it being empty at the end proves that no partial archive stayed behind.
TEST(LocalBackupTest, FolderSwappedForOutsideLinkFailsWithNoOutsideByteArchived) {
  TempDir dir("moor-local-swap-");
  TempDir archives("moor-local-swap-archives-");
  const std::filesystem::path source_root = dir / "source";
  write_file(source_root / "a.txt", "first");
  write_file(source_root / "docs/report.txt", "inside");
  write_file(dir / "outside/report.txt", kOutside);
  // The lambda holds references to dir and source_root, so both must outlive the source.
  SwappingSource source(source_root, [&] {
    std::filesystem::rename(source_root / "docs", dir / "moved-away");
    std::filesystem::create_directory_symlink(dir / "outside", source_root / "docs");
  });
  SnapshotProgress progress;
  auto staged =
      assemble_snapshot_archive(source, "profile-1", SourceKind::Local, archives.path(),
                                "3f2c8e4a-1b7d-4c5e-9a0f-6d2b8c1e7f30", false, progress, format_checks_only(), {});
  ASSERT_FALSE(staged);
  // Looks through the error with find, so the test holds even when the assembly puts its own
  // context around the source's error.
  EXPECT_NE(staged.error().find([](const Error& e) { return e.text() == "Source changed or left root"; }), nullptr)
      << staged.error().report();
  // The failed assembly leaves no staging file, so nothing outside was kept.
  EXPECT_TRUE(std::filesystem::is_empty(archives.path()));
}

}  // namespace
}  // namespace moor::snapshot

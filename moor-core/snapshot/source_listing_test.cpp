/*
 * Checks the listing rules on two levels. The first tests call finish_source_listing and
 * sort_source_files on listings made up in memory, so that counts and sizes at the limits need no
 * real files. The LocalListingTest cases build a real folder tree in a temporary directory, run
 * list_folder_files on it and look at the listing, the error text and the events sent along the
 * way.
 */
#include "moor-core/snapshot/source_listing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "moor-core/base/ui_language.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/snapshot/local_listing.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-core/transfer/transfer_event_sink.h"

namespace moor::snapshot {
namespace {

using moor::testing::TempDir;
using moor::testing::write_file;

SourceFile file_of(std::vector<std::string> path, std::uint64_t size = 1) {
  return SourceFile{std::move(path), size, 0};
}

std::vector<std::string> excluded_paths(std::size_t count) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back("link" + std::to_string(i));
  return out;
}

TEST(SourceListingTest, EndChecksHoldAtTheirEdges) {
  constexpr std::uint64_t k100GiB = 100ULL * 1024 * 1024 * 1024;
  struct Case {
    const char* name;
    std::size_t files;
    std::size_t excluded;
    std::uint64_t first_size;
    // The expected error text; an empty string means that the listing must pass.
    std::string refusal;
  };
  const Case cases[] = {
      {"nothing", 0, 3, 1, "No regular files found; empty snapshots are not published"},
      {"100000 files pass", 100000, 0, 1, ""},
      {"99999 files and 2 links", 99999, 2, 1, "File count limit exceeded"},
      {"99999 files and 1 link pass", 99999, 1, 1, ""},
      {"exactly 100 GiB passes", 2, 0, k100GiB - 1, ""},
      {"one byte more", 2, 0, k100GiB, "MVP snapshot limit: 100 GiB"},
      {"64-bit overflow", 2, 0, UINT64_MAX, "MVP snapshot limit: 100 GiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceListing listing;
    for (std::size_t i = 0; i < c.files; ++i) {
      // Only the first file gets first_size, the others hold 1 byte. With two files, k100GiB - 1
      // therefore adds up to exactly 100 GiB and passes, while k100GiB is one byte over.
      listing.files.push_back(file_of({"f" + std::to_string(i)}, i == 0 ? c.first_size : 1));
    }
    listing.excluded = excluded_paths(c.excluded);
    auto result = finish_source_listing(listing);
    if (c.refusal.empty()) {
      EXPECT_TRUE(result.has_value()) << result.error().text();
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().text(), c.refusal);
    }
  }
}

TEST(SourceListingTest, SortsComponentByComponentByBytes) {
  std::vector<SourceFile> files = {
      file_of({"a.txt"}),    file_of({"a", "z"}),      file_of({"B"}),   file_of({"a"}),
      file_of({"\xd1\x8f"}), file_of({"a", "b", "c"}), file_of({"a-b"}),
  };
  sort_source_files(files);
  std::vector<std::string> order;
  for (const SourceFile& f : files) order.push_back(archive_path_of(f));
  // "a" (and everything below it) sorts before "a-b" and "a.txt"; bytes, not
  // letters: "B" before "a", Cyrillic last.
  EXPECT_EQ(order, (std::vector<std::string>{"B", "a", "a/b/c", "a/z", "a-b", "a.txt", "\xd1\x8f"}));
}

// Gives each test its own folder and event list. Events pile up in m_events over all list() calls
// of one test, so a test that counts them calls list() once.
class LocalListingTest : public ::testing::Test {
 protected:
  Result<SourceListing> list() {
    // The sink must stay in scope while the folder is listed, as the events reach m_events through
    // it.
    TransferSinkScope sink([this](const Event& e) { m_events.push_back(e); });
    return list_folder_files(m_dir.path());
  }
  std::filesystem::path at(const std::string& relative) const { return m_dir / relative; }

  TempDir m_dir;
  std::vector<Event> m_events;
};

TEST_F(LocalListingTest, ListsFilesAndSkipsLinksAndSpecialFiles) {
  UiLanguageScope english(kUiEnglish);
  write_file(at("site/index.html"), "<html>");
  write_file(at("site/a/b.css"), "body{}");
  write_file(at("database/dump.sql"), "select 1;");
  // An empty folder shows up neither among the files nor among the excluded paths.
  std::filesystem::create_directories(at("site/empty"));
  std::filesystem::create_symlink("/etc/passwd", at("site/link"));
  ASSERT_EQ(::mkfifo(at("site/pipe").c_str(), 0600), 0);
  // Extends the 9 bytes written above to 5000, so the size expected below is the file's length at
  // listing time.
  ASSERT_EQ(::truncate(at("database/dump.sql").c_str(), 5000), 0);

  const SourceListing listing = MUST(list());
  std::vector<std::string> paths;
  for (const SourceFile& f : listing.files) paths.push_back(archive_path_of(f));
  EXPECT_EQ(paths, (std::vector<std::string>{"database/dump.sql", "site/a/b.css", "site/index.html"}));
  EXPECT_EQ(listing.files[0].size, 5000u);
  EXPECT_GT(listing.files[0].modified, 1600000000);
  // Sorted in a copy because finish_source_listing orders only the files; the excluded paths stay
  // as they were found.
  std::vector<std::string> excluded = listing.excluded;
  std::sort(excluded.begin(), excluded.end());
  EXPECT_EQ(excluded, (std::vector<std::string>{"site/link", "site/pipe"}));
  ASSERT_EQ(m_events.size(), 2u);
  for (const Event& e : m_events) {
    EXPECT_EQ(e.status, EventStatus::Skipped);
    EXPECT_EQ(e.reason, e.path == "site/link" ? "Symbolic link" : "Special file");
  }
}

TEST_F(LocalListingTest, OnlyALinkAndAnEmptyFolderIsAnEmptySnapshot) {
  std::filesystem::create_directories(at("empty"));
  std::filesystem::create_symlink("/etc", at("link"));
  // The skip event for the link arrives even though the listing as a whole fails; the empty folder
  // sends none.
  EXPECT_EQ(list().error().text(), "No regular files found; empty snapshots are not published");
  ASSERT_EQ(m_events.size(), 1u);
  EXPECT_EQ(m_events[0].path, "link");
}

TEST_F(LocalListingTest, NestingLimitIs64Folders) {
  std::string deep;
  // With 63 folders the file is the 64th path component and is still accepted; one more "d" makes
  // it the 65th and the listing fails.
  for (int i = 0; i < 63; ++i) deep += "d/";
  write_file(at(deep + "file-at-64"), "x");
  EXPECT_TRUE(list().has_value());
  write_file(at(deep + "d/file-at-65"), "x");
  EXPECT_EQ(list().error().text(), "Directory nesting limit exceeded");
}

TEST_F(LocalListingTest, RefusesNamesThatAreNotPortable) {
  struct Case {
    const char* name;
    std::string refusal;
  };
  const Case cases[] = {
      {"caf\xe9", "Non-UTF-8 filenames are unsupported in MVP"},
      {"trailing.", "Filename is not portable: sub/trailing."},
      {"trailing ", "Filename is not portable: sub/trailing "},
      {"a:b", "Filename is not portable: sub/a:b"},
      // A backslash is part of a Linux name; it must not turn into a folder.
      {"a\\b", "Filename is not portable: sub/a\\b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    // Removes the name of the previous round, which would otherwise still be there and could be
    // refused in place of the new one.
    std::filesystem::remove_all(at("sub"));
    write_file(at("sub") / c.name, "x");
    EXPECT_EQ(list().error().text(), c.refusal);
  }
}

TEST_F(LocalListingTest, StopsWhenTheJobIsCancelled) {
  write_file(at("a"), "x");
  auto token = new_child_token();
  CancelScope scope(token);
  // Cancelled before the listing starts, so it must fail although the folder holds a file that
  // could be listed.
  request_cancel(*token);
  auto result = list();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), ErrorKind::Cancelled);
}

}  // namespace
}  // namespace moor::snapshot

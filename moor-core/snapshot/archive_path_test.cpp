/*
 * Runs tables of names through the path checks and compares either the accepted path or the exact
 * refusal text. expect_case judges a row, and each table is paired with the function it exercises.
 * The remaining tests cover the reported UTF-8 index and the limits, whose messages depend on the
 * interface language.
 */
#include "moor-core/snapshot/archive_path.h"

#include <gtest/gtest.h>

#include <string>

#include "moor-core/base/ui_language.h"

namespace moor::snapshot {
namespace {

struct PathCase {
  const char* name;
  std::string input;
  std::string accepted;  // empty when refused
  // Empty means the path must be accepted, so this field alone decides which way expect_case
  // checks a row.
  std::string refusal;
};

// A failed ASSERT leaves just this helper, so the calling loop goes on with the next row; the
// trace tells which row failed.
void expect_case(const PathCase& c, const Result<std::string>& got) {
  SCOPED_TRACE(c.name);
  if (c.refusal.empty()) {
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(*got, c.accepted);
  } else {
    ASSERT_FALSE(got.has_value()) << *got;
    EXPECT_EQ(got.error().text(), c.refusal);
  }
}

TEST(ArchivePathTest, PortablePathRefusesUnsafeComponentsThenUnportableCharacters) {
  // The NUL row gives its length of 3 explicitly, because a string built from a plain literal
  // would stop at the NUL and hold just "a".
  const PathCase cases[] = {
      {"plain", "site/index.html", "site/index.html", ""},
      {"cyrillic", "папка/файл.txt", "папка/файл.txt", ""},
      {"trailing dot is portable here", "a./b ", "a./b ", ""},
      {"double slash", "a//b", "", "Unsafe archive path: a//b"},
      {"leading slash", "/etc/passwd", "", "Unsafe archive path: /etc/passwd"},
      {"trailing slash", "a/", "", "Unsafe archive path: a/"},
      {"dot", "a/./b", "", "Unsafe archive path: a/./b"},
      {"dot dot", "files/../x", "", "Unsafe archive path: files/../x"},
      {"empty", "", "", "Unsafe archive path: "},
      // The component rule comes first even when a character is also bad.
      {"dot dot and colon", "../a:b", "", "Unsafe archive path: ../a:b"},
      {"colon", "c:/x", "", "Filename is not portable: c:/x"},
      {"backslash", "a\\b", "", "Filename is not portable: a\\b"},
      // The refused name is shown with its control characters escaped.
      {"NUL", std::string("a\0b", 3), "", R"(Filename is not portable: a\x00b)"},
      {"unit separator", "a\x1f", "", R"(Filename is not portable: a\x1f)"},
      {"DEL", "a\x7f", "", R"(Filename is not portable: a\x7f)"},
      {"C1 control U+0085", "a\xc2\x85", "", R"(Filename is not portable: a\u{85})"},
      {"C1 control U+009F", "a\xc2\x9f", "", R"(Filename is not portable: a\u{9f})"},
      {"not UTF-8", "a\xff", "", R"(Filename is not portable: a\xff)"},
      {"dot dot after a line feed", "a\n/../b", "", R"(Unsafe archive path: a\n/../b)"},
      {"U+00A0 is fine", "a\xc2\xa0", "a\xc2\xa0", ""},
  };
  for (const PathCase& c : cases) expect_case(c, check_portable_path(c.input));
}

// "a./b " passes check_portable_path in the test above; the endings refused here are what the
// remote check adds.
TEST(ArchivePathTest, RemoteEntryPathAlsoRefusesComponentsEndingInSpaceOrDot) {
  const PathCase cases[] = {
      {"plain", "a/b.txt", "a/b.txt", ""},
      {"dot at end", "a.", "", "Filename is not portable: a."},
      {"space at end of folder", "dir /x", "", "Filename is not portable: dir /x"},
      {"dot at end of folder", "dir./x", "", "Filename is not portable: dir./x"},
      {"colon", "a:b", "", "Filename is not portable: a:b"},
      {"dot dot first", "../x", "", "Unsafe archive path: ../x"},
  };
  for (const PathCase& c : cases) expect_case(c, check_remote_entry_path(c.input));
}

TEST(ArchivePathTest, NamesMustBeUtf8AndBackslashesBecomeSeparators) {
  // The overlong row splits its literal because a hex escape takes as many hex digits as follow,
  // and the "b" would become part of it.
  const PathCase cases[] = {
      {"backslashes", "dir\\sub\\f.txt", "dir/sub/f.txt", ""},
      {"backslash dot dot", "..\\..\\etc", "", "Unsafe archive path: ../../etc"},
      {"latin-1 byte", "caf\xe9", "", "Non-UTF-8 filenames are unsupported in MVP"},
      {"overlong slash",
       "a\xc0\xaf"
       "b",
       "", "Non-UTF-8 filenames are unsupported in MVP"},
      {"surrogate", "a\xed\xa0\x80", "", "Non-UTF-8 filenames are unsupported in MVP"},
      {"past U+10FFFF", "a\xf4\x90\x80\x80", "", "Non-UTF-8 filenames are unsupported in MVP"},
      {"cut sequence", "a\xd0", "", "Non-UTF-8 filenames are unsupported in MVP"},
      {"four-byte emoji", "\xf0\x9f\x93\x81", "\xf0\x9f\x93\x81", ""},
  };
  for (const PathCase& c : cases) expect_case(c, archive_path_from_name(c.input));
  // The input "a\b." shows both steps of checked_entry_path: the refusal names "a/b.", so the
  // backslash was changed before the final dot was found.
  expect_case({"checked trailing dot", "a\\b.", "", "Filename is not portable: a/b."}, checked_entry_path("a\\b."));
}

TEST(ArchivePathTest, Utf8ErrorNamesTheIndex) {
  EXPECT_FALSE(utf8_error_index("plain ж").has_value());
  // Two ASCII bytes come first, so the bad byte is at index 2; the index counts bytes, not
  // characters.
  EXPECT_EQ(utf8_error_index("ab\xff"), 2u);
  EXPECT_EQ(check_utf8("ab\xff").error().text(), "invalid utf-8 sequence from index 2");
}

TEST(ArchivePathTest, RemoteFolderAndParallelDownloadLimits) {
  UiLanguageScope english(kUiEnglish);
  const std::string refusal = "Choose a folder on the server or enter an absolute path";
  // The slash counts towards the limit: 1 + 4095 is 4096 bytes and passes, while 1 + 4096 on the
  // next line is one too many.
  EXPECT_TRUE(validate_remote_folder("/" + std::string(4095, 'a')).has_value());
  EXPECT_EQ(validate_remote_folder("/" + std::string(4096, 'a')).error().text(), refusal);
  EXPECT_EQ(validate_remote_folder("srv/www").error().text(), refusal);
  EXPECT_EQ(validate_remote_folder("").error().text(), refusal);
  // Length 4 keeps the NUL and the "b" in the string; without it the folder would be "/a", which
  // is valid.
  EXPECT_EQ(validate_remote_folder(std::string("/a\0b", 4)).error().text(), refusal);
  EXPECT_TRUE(validate_parallel_downloads(1).has_value());
  EXPECT_TRUE(validate_parallel_downloads(16).has_value());
  EXPECT_EQ(validate_parallel_downloads(0).error().text(), "Set between 1 and 16 parallel downloads");
  EXPECT_EQ(validate_parallel_downloads(17).error().text(), "Set between 1 and 16 parallel downloads");
  // Opened while the English scope is still alive, this one takes over, and the same refusals now
  // read in Russian.
  UiLanguageScope russian(kUiRussian);
  EXPECT_EQ(validate_remote_folder("x").error().text(), "Выберите папку на сервере или укажите абсолютный путь");
  EXPECT_EQ(validate_parallel_downloads(0).error().text(), "Число параллельных загрузок должно быть от 1 до 16");
}

}  // namespace
}  // namespace moor::snapshot

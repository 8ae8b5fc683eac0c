/*
 * Pins down how one raw entry of an S3 listing page becomes a checked object: when its key is
 * decoded, and which gaps make it fail. Both tests run tables of cases through
 * check_s3_listing_entry. The second also calls check_listed_object directly, for a missing ETag
 * and for a size of zero.
 */
#include "moor-core/s3/listed_object.h"

#include <gtest/gtest.h>

#include <vector>

#include "moor-core/base/ui_language.h"

namespace moor::s3 {
namespace {

constexpr std::string_view kInvalid = "S3 returned an incomplete or invalid listing";

ListedContents complete(std::string key) {
  return ListedContents{std::move(key), "2024-03-01T10:00:00Z", "\"9b2cf535f27731c974343645a3985328\"", 42};
}

// Decoding turns "+" into a space as well as %XX into a byte, so "a+b%2Fc%25.txt" becomes "a
// b/c%.txt"; without the flag the same text stays as it is. A percent sign with no hex digits
// after it, as in "100%", is kept and is no error.
TEST(ListedObjectTest, KeysAreDecodedOnlyWhenThePageIsUrlEncoded) {
  struct Case {
    const char* raw;
    bool encoded;
    const char* key;
  };
  for (const Case& c : std::vector<Case>{{"a+b%2Fc%25.txt", true, "a b/c%.txt"},
                                         {"a+b%2Fc%25.txt", false, "a+b%2Fc%25.txt"},
                                         {"%D1%84%D0%B0%D0%B9%D0%BB", true, "файл"},
                                         {"100%", true, "100%"}}) {
    SCOPED_TRACE(c.raw);
    Result<CheckedListedObject> r = check_s3_listing_entry(complete(c.raw), c.encoded);
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_EQ(r->key, c.key);
    EXPECT_EQ(r->last_modified, "2024-03-01T10:00:00Z");
    EXPECT_EQ(r->etag, "\"9b2cf535f27731c974343645a3985328\"");
    EXPECT_EQ(r->size, 42);
  }
}

TEST(ListedObjectTest, AnIncompleteEntryFailsThePage) {
  // Error texts follow the UI language in force, so it is fixed before they are compared with
  // kInvalid.
  UiLanguageScope english(kUiEnglish);
  struct Case {
    const char* name;
    ListedContents entry;
  };
  // Each row spoils one member and keeps the others valid, so a failure can be traced to that
  // member.
  std::vector<Case> cases = {
      {"no key", {std::nullopt, "2024-03-01T10:00:00Z", "\"e\"", 1}},
      {"empty key", {"", "2024-03-01T10:00:00Z", "\"e\"", 1}},
      {"no last-modified time", {"k", std::nullopt, "\"e\"", 1}},
      {"no size", {"k", "2024-03-01T10:00:00Z", "\"e\"", std::nullopt}},
      {"negative size", {"k", "2024-03-01T10:00:00Z", "\"e\"", -1}},
      {"no ETag", {"k", "2024-03-01T10:00:00Z", std::nullopt, 1}},
      {"empty ETag", {"k", "2024-03-01T10:00:00Z", "", 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<CheckedListedObject> r = check_s3_listing_entry(c.entry, true);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), kInvalid);
  }
  UiLanguageScope russian(kUiRussian);
  EXPECT_EQ(check_listed_object(0, std::nullopt).error().text(),
            "Хранилище S3 вернуло неполный или некорректный список");
  // A size of zero is an ordinary empty object.
  EXPECT_TRUE(check_listed_object(0, "\"e\"").has_value());
}

}  // namespace
}  // namespace moor::s3

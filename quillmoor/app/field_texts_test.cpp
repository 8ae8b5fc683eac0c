/*
 * Checks that typed secrets are wiped at the source and that database fields survive being taken
 * out, cloned and merged back.
 */
#include "quillmoor/app/field_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quillmoor {
namespace {

TEST(FieldTextsTest, SecretTextsLeaveNoPlainCopyBehind) {
  FieldTexts texts;
  std::string typed = "a long typed password, past the small-string buffer";
  const std::string want = typed;
  // Noted before set, which takes typed by rvalue reference but wipes it in place, so the same
  // address can be read back afterwards.
  const char* const typed_bytes = typed.data();
  texts.set(Field::DbPassword, std::move(typed));
  EXPECT_EQ(texts.get(Field::DbPassword), want);
  // The typed copy is wiped where it lay, its buffer kept.
  ASSERT_EQ(typed.data(), typed_bytes);
  EXPECT_TRUE(typed.empty());
  EXPECT_EQ(std::string_view(typed_bytes, want.size()), std::string(want.size(), '\0'));
  std::string host = "db.example.com";
  texts.set(Field::DbHost, std::move(host));
  texts.set(Field::Password, std::string("site secret"));

  // The database section's texts, secrets among them, travel together.
  FieldTexts database = texts.take_database_fields();
  EXPECT_FALSE(texts.contains(Field::DbPassword));
  EXPECT_FALSE(texts.contains(Field::DbHost));
  EXPECT_EQ(texts.get(Field::Password), "site secret");
  // Cloned before the merge, which moves the buffers out of database; the last check then shows
  // that the copy does not share them.
  const FieldTexts copy = database.clone();
  texts.merge(std::move(database));
  EXPECT_EQ(texts.get(Field::DbPassword), want);
  EXPECT_EQ(texts.get(Field::DbHost), "db.example.com");
  EXPECT_EQ(copy.get(Field::DbPassword), want) << "a clone keeps its own buffer";
}

}  // namespace
}  // namespace quillmoor

#pragma once

#include <map>
#include <string>
#include <string_view>

#include "moor-core/base/secret_buffer.h"
#include "quillmoor/app/editor_field.h"

namespace quillmoor {

// The editor's typed texts by field. The secret fields' texts (is_secret_field)
// live in SecretBuffers, so that they are wiped when replaced or dropped;
// the others are plain strings. Move-only: a copy is explicit (clone). Main
// thread, like the editor that owns it.
class FieldTexts {
 public:
  // The field's text; empty when it has none. Valid until the field changes.
  [[nodiscard]] std::string_view get(Field field) const;
  [[nodiscard]] bool contains(Field field) const;
  // Replaces the field's text. A secret field's text is copied into its
  // buffer and `text` is wiped where it lies.
  void set(Field field, std::string&& text);
  // Replaces the field's text with a copy (the caller wipes its own copy of a
  // secret).
  void set(Field field, std::string_view text);
  void erase(Field field);

  // Moves the database section's fields out into a set of their own.
  [[nodiscard]] FieldTexts take_database_fields();
  // Sets every field that `other` has to its text there.
  void merge(FieldTexts other);
  [[nodiscard]] FieldTexts clone() const;

 private:
  std::map<Field, std::string> m_plain;
  std::map<Field, moor::SecretBuffer> m_secret;
};

}  // namespace quillmoor

/*
 * Keeps typed texts in two maps, one of plain strings and one of wiping buffers, with
 * is_secret_field choosing the map on each read and write. Since the choice depends on the field
 * alone, a field sits in one map at most, and merge can go map by map without asking again.
 */
#include "quillmoor/app/field_texts.h"

#include <utility>

namespace quillmoor {

std::string_view FieldTexts::get(Field field) const {
  if (is_secret_field(field)) {
    auto it = m_secret.find(field);
    return it == m_secret.end() ? std::string_view() : it->second.view();
  }
  auto it = m_plain.find(field);
  return it == m_plain.end() ? std::string_view() : std::string_view(it->second);
}

bool FieldTexts::contains(Field field) const {
  return is_secret_field(field) ? m_secret.count(field) != 0 : m_plain.count(field) != 0;
}

void FieldTexts::set(Field field, std::string&& text) {
  if (!is_secret_field(field)) {
    m_plain.insert_or_assign(field, std::move(text));
    return;
  }
  m_secret.insert_or_assign(field, moor::take_secret(text));
}

void FieldTexts::set(Field field, std::string_view text) {
  if (is_secret_field(field))
    m_secret.insert_or_assign(field, moor::SecretBuffer(text));
  else
    m_plain.insert_or_assign(field, std::string(text));
}

void FieldTexts::erase(Field field) {
  m_plain.erase(field);
  m_secret.erase(field);
}

FieldTexts FieldTexts::take_database_fields() {
  FieldTexts taken;
  // Works as a section filter because everything from DbHost to the end of the Field order is
  // taken, so a field ordered after DbHost moves too. The it++ steps on before extract unlinks the
  // node, and moving whole nodes leaves the secrets uncopied.
  for (auto it = m_plain.lower_bound(Field::DbHost); it != m_plain.end();)
    taken.m_plain.insert(m_plain.extract(it++));
  for (auto it = m_secret.lower_bound(Field::DbHost); it != m_secret.end();)
    taken.m_secret.insert(m_secret.extract(it++));
  return taken;
}

void FieldTexts::merge(FieldTexts other) {
  for (auto& [field, text] : other.m_plain) m_plain.insert_or_assign(field, std::move(text));
  for (auto& [field, secret] : other.m_secret) m_secret.insert_or_assign(field, std::move(secret));
}

FieldTexts FieldTexts::clone() const {
  FieldTexts copy;
  copy.m_plain = m_plain;
  for (const auto& [field, secret] : m_secret) copy.m_secret.emplace(field, secret.clone());
  return copy;
}

}  // namespace quillmoor

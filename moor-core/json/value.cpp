/*
 * Turns JSON text into a Value tree and such a tree back into text. Both directions recurse:
 * read_value and write_value handle one value and call themselves for each array element or object
 * member. Reader supplies the tokens and keeps the error, so the reading functions return only a
 * bool; Writer gathers the bytes and the first failure, so the writing walk returns nothing and
 * finish() tells the outcome.
 */
#include "moor-core/json/value.h"

#include "moor-core/json/reader.h"
#include "moor-core/json/writer.h"

namespace moor::json {

// The pointer refers into this value's own map, so it is usable only until the member is erased or
// this value is reassigned or destroyed.
const Value* Value::find(std::string_view key) const {
  const Object* object = as_object();
  if (object == nullptr) return nullptr;
  const auto it = object->find(key);
  return it == object->end() ? nullptr : &it->second;
}

// Nested values come through here too, so fix_position() runs again at each outer level as one
// inner failure travels up.
bool Reader::read_value(Value& out) {
  const bool ok = read_value_at(out);
  if (!ok) fix_position();
  return ok;
}

bool Reader::read_value_at(Value& out) {
  const int p = parse_whitespace();
  if (p < 0) return fail_peek(msg::kEofValue);
  switch (p) {
    case 'n':
      eat();
      out = Value();
      // eat() took the letter that chose the case, so only the rest is matched.
      return parse_ident("ull");
    case 't':
      eat();
      out = Value(true);
      return parse_ident("rue");
    case 'f':
      eat();
      out = Value(false);
      return parse_ident("alse");
    case '"': {
      eat();
      std::string_view s;
      if (!parse_str(s)) return false;
      out = Value(s);
      return true;
    }
    case '[': {
      if (!enter()) return false;
      eat();
      Value::Array items;
      Walk walk;
      bool has = false;
      bool ret = true;
      // ret turns false on an error, has turns false at the end of the array.
      while ((ret = next_element(walk, has)) && has) {
        items.emplace_back();
        if (!read_value(items.back())) {
          ret = false;
          break;
        }
      }
      leave();
      // Kept in its own variable because `ret && end_seq()` would skip the call after a failed
      // element.
      const bool ended = end_seq();
      out = Value(std::move(items));
      return ret && ended;
    }
    case '{': {
      if (!enter()) return false;
      eat();
      Value::Object members;
      Walk walk;
      bool has = false;
      bool ret = true;
      std::string_view key;
      while ((ret = next_key(walk, has, key)) && has) {
        std::string name(key);
        Value v;
        if (!object_colon() || !read_value(v)) {
          ret = false;
          break;
        }
        // For {"a":1,"a":2} this leaves a = 2; emplace would keep 1.
        members.insert_or_assign(std::move(name), std::move(v));
      }
      leave();
      const bool ended = end_map();
      out = Value(std::move(members));
      return ret && ended;
    }
    default: {
      Number n;
      if (!parse_number_at(p, n)) return false;
      if (n.kind == Number::U64) {
        out = Value(n.u);
      } else if (n.kind == Number::I64) {
        out = Value(n.i);
      } else {
        out = Value(n.f);
      }
      return true;
    }
  }
}

Result<Value> parse_value(std::string_view document) {
  Reader reader(document);
  Value value;
  if (!reader.read_value(value) || !reader.end()) return reader.error().to_error();
  return value;
}

void write_value(Writer& w, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null: w.null(); break;
    // Kind is the variant's index, so the accessor matching the case cannot be null here.
    case Value::Kind::Bool: w.boolean(*value.as_bool()); break;
    case Value::Kind::Unsigned: w.unsigned_integer(*value.as_unsigned()); break;
    case Value::Kind::Signed: w.signed_integer(*value.as_signed()); break;
    case Value::Kind::Double: w.number(*value.as_double()); break;
    case Value::Kind::String: w.string(*value.as_string()); break;
    case Value::Kind::Array:
      w.begin_array();
      for (const Value& item : *value.as_array()) {
        w.element();
        write_value(w, item);
      }
      w.end_array();
      break;
    case Value::Kind::Object:
      w.begin_object();
      for (const auto& [k, v] : *value.as_object()) {
        // Writer::key() does not check UTF-8 as string() does, so keys are checked here.
        if (!is_valid_utf8(k)) w.fail("text contains invalid UTF-8 characters");
        w.key(k);
        write_value(w, v);
      }
      w.end_object();
      break;
  }
}

Result<std::string> write_value(const Value& value, bool indented) {
  Writer w(indented);
  write_value(w, value);
  return std::move(w).finish();
}

}  // namespace moor::json

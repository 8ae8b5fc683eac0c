// Free JSON values written to a stream in pieces: the same bytes as the
// whole-document writer, and the stream's failure reported as the writer's
// error with the failure kept as its cause.
#include "moor-core/json/stream_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace moor::json {
namespace {

// Collects what is written; with a budget, fails (as a full disk) once the
// bytes written would pass it. A fake: it scripts the fault.
class BudgetSink final : public ByteSink {
 public:
  explicit BudgetSink(std::size_t budget = SIZE_MAX) : m_budget(budget) {}
  Result<void> write(std::span<const std::uint8_t> data) override {
    if (bytes.size() + data.size() > m_budget) return Error(ErrorKind::StorageFull, "No space left on device");
    bytes.append(reinterpret_cast<const char*>(data.data()), data.size());
    return ok();
  }
  std::string bytes;

 private:
  std::size_t m_budget;
};

Value sample() {
  return Value(Value::Object{{"b", Value(Value::Array{Value(1), Value(-2), Value(nullptr), Value("x\n\"")})},
                             {"a", Value(true)},
                             {"c", Value(0.5)}});
}

TEST(StreamWriterTest, MembersAndArraysMatchTheWholeDocument) {
  BudgetSink sink;
  ASSERT_TRUE(sink.write(as_bytes("{")));
  bool first = true;
  const Value document = sample();
  for (const auto& [key, value] : *document.as_object()) {
    ASSERT_TRUE(write_json_map_key(sink, first, key, value));
    first = false;
  }
  ASSERT_TRUE(sink.write(as_bytes("}")));
  EXPECT_EQ(sink.bytes, *write_value(document));
  EXPECT_EQ(sink.bytes, R"({"a":true,"b":[1,-2,null,"x\n\""],"c":0.5})");

  BudgetSink array;
  const Value::Array items = {sample(), Value("é"), Value(Value::Array{})};
  ASSERT_TRUE(write_json_array(array, items));
  EXPECT_EQ(array.bytes, *write_value(Value(items)));
  BudgetSink empty;
  ASSERT_TRUE(write_json_array(empty, {}));
  EXPECT_EQ(empty.bytes, "[]");
  BudgetSink text;
  ASSERT_TRUE(write_json_string(text, "tab\there"));
  EXPECT_EQ(text.bytes, R"("tab\there")");
}

TEST(StreamWriterTest, FailuresBecomeTheWritersError) {
  struct Case {
    const char* name;
    std::size_t budget;
    Value value;
    std::string text;
    std::optional<ErrorKind> cause;
  };
  const Case cases[] = {
      {"stream full at the first byte", 0, Value(1), "No space left on device", ErrorKind::StorageFull},
      {"stream full inside the array", 5, Value(Value::Array{Value("abc"), Value("def")}), "No space left on device",
       ErrorKind::StorageFull},
      {"text that is not UTF-8", SIZE_MAX, Value(std::string("\xFF")), "text contains invalid UTF-8 characters",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BudgetSink sink(c.budget);
    const Value::Array items = {c.value};
    const Result<void> written = write_json_array(sink, items);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind(), ErrorKind::Json);
    EXPECT_EQ(written.error().text(), c.text);
    if (c.cause) {
      ASSERT_NE(written.error().cause(), nullptr);
      EXPECT_EQ(written.error().cause()->kind(), *c.cause);
    }
  }
  BudgetSink sink(3);
  const Result<void> member = write_json_map_key(sink, false, "key", Value(1));
  ASSERT_FALSE(member);
  EXPECT_EQ(member.error().text(), "No space left on device");
  EXPECT_TRUE(sink.bytes.empty());
}

}  // namespace
}  // namespace moor::json

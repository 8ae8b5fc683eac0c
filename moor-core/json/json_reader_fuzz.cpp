// Fuzzes the strict reader: any bytes must give a value or a JsonError, never
// a crash; what reads must write and read back to the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "moor-core/json/record.h"
#include "moor-core/json/url_codec.h"

namespace {

using namespace moor::json;

enum class Kind { A, B, C };
constexpr auto json_enum(Kind) { return variants<Kind>({{Kind::A, "a"}, {Kind::B, "b"}, {Kind::C, "c"}}); }

struct Item {
  std::string name;
  std::uint16_t port = 0;
  std::optional<moor::Url> url;
  bool flag = false;
  static constexpr auto json_record() {
    return record<Item>("Item", field("name", &Item::name), field("port", &Item::port),
                        field("url", &Item::url).omit_if_absent(), field("flag", &Item::flag).defaulted());
  }
};

// The members send the input through different codecs: UUID, unsigned and signed integers,
// optional, enumeration, list of records, map, set, list of pairs and free value. Item adds a URL,
// a u16 and a bool.
struct Doc {
  moor::Uuid id;
  std::uint64_t size = 0;
  std::int64_t offset = 0;
  // Its field names no option below: OptionalCodec already declares that a missing key reads as
  // absent.
  std::optional<std::uint32_t> format;
  Kind kind = Kind::A;
  std::vector<Item> items;
  std::map<std::string, std::string> labels;
  std::set<std::string> tags;
  std::vector<std::pair<std::string, std::string>> headers;
  Value extra;
  static constexpr auto json_record() {
    return record<Doc>("Doc", field("id", &Doc::id).defaulted(), field("size", &Doc::size).defaulted(),
                       field("offset", &Doc::offset).defaulted(), field("format", &Doc::format),
                       field("kind", &Doc::kind).defaulted(), field("items", &Doc::items).defaulted(),
                       field("labels", &Doc::labels).defaulted(), field("tags", &Doc::tags).defaulted(),
                       field("headers", &Doc::headers).defaulted(), field("extra", &Doc::extra).defaulted());
  }
};

// The first writing may differ from the input, since a set sorts and drops repeats: tags
// ["b","a","b"] come out as ["a","b"]. So the first writing is compared with the second, which
// also spares T an equality operator.
template <class T>
void check_round_trip(std::string_view bytes) {
  auto value = decode<T>(bytes);
  if (!value) {
    // Refusing the input is an accepted outcome, but the error must carry a text.
    if (value.error().text().empty()) std::abort();
    return;
  }
  auto written = encode(*value);
  if (!written) return;  // a path or text that is not UTF-8 cannot come from a read
  auto again = decode<T>(*written);
  if (!again) std::abort();
  if (MUST(encode(*again)) != *written) std::abort();
  // The indented form only has to be produced; it is not read back.
  if (!encode_indented(*value)) std::abort();
}

}  // namespace

// libFuzzer calls this once per input. The same bytes go through the record reader and then the
// free-value reader, and a broken expectation shows as an abort.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_round_trip<Doc>(bytes);
  auto value = parse_value(bytes);
  if (value) {
    const std::string written = MUST(write_value(*value));
    if (MUST(parse_value(written)) != *value && written.find("NaN") == std::string::npos) {
      // Doubles read back exactly; only -0.0 == 0.0 style equalities could differ.
      if (MUST(write_value(MUST(parse_value(written)))) != written) std::abort();
    }
  }
  return 0;
}

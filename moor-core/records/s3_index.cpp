/*
 * Reads and writes the lines of an S3 index, names the file that holds an object's content and
 * formats modification times. An entry and its optional object part share one flat JSON object, so
 * IndexEntryCodec reads the same text twice and writes both sets of members between one pair of
 * braces. Both line encoders go through encode_line(), which applies the length limit and adds the
 * line feed.
 */
#include "moor-core/records/s3_index.h"

#include <fmt/format.h>

#include "moor-core/crypto/sha256.h"
#include "moor-core/json/record_registry.h"
#include "moor-core/texts/s3_texts.h"

namespace moor::s3 {
namespace {

// The members of a record without its braces, in declaration order.
template <class T, class D>
void write_members(json::Writer& w, const T& obj, const D& desc) {
  // The comma fold runs left to right, which keeps the declaration order. Each declared field is
  // written, whatever its value.
  std::apply([&](const auto&... f) { ((w.key(f.key), f.codec.write(w, obj.*(f.member))), ...); }, desc.fields);
}

template <class T>
Result<std::string> encode_line(const T& record) {
  auto text = json::encode(record);
  if (!text) return std::move(text).error();
  // Tested before the line feed is added, so text of kIndexLineMaxBytes - 1 bytes still fits and
  // the finished line is exactly the limit.
  if (text->size() >= kIndexLineMaxBytes) return Error(texts::kS3IndexIsInvalidOrDoesNotMatch);
  text->push_back('\n');
  return std::move(*text);
}

}  // namespace

bool IndexEntryCodec::read(json::Reader& r, IndexEntry& entry) const {
  // Noted before reading, because the second pass needs the exact span of this object within the
  // input.
  const std::size_t start = r.index();
  static constexpr auto entry_desc = json::record_desc<IndexEntry>();
  if (!json::read_record(r, entry, entry_desc)) return false;
  // The same object once more, as the object part: the entry's own keys are
  // undeclared there and skipped. Its failure only means "no object part".
  json::Reader part(r.input().substr(start, r.index() - start));
  IndexObject object{};
  // The second pass has its own reader, so its failure does not disturb `r`. The object is moved
  // in only on success, so a half-read one is dropped.
  if (json::RecordCodec<IndexObject>{}.read(part, object)) entry.object = std::move(object);
  return true;
}

void IndexEntryCodec::write(json::Writer& w, const IndexEntry& entry) const {
  static constexpr auto entry_desc = json::record_desc<IndexEntry>();
  static constexpr auto object_desc = json::record_desc<IndexObject>();
  w.begin_object();
  write_members(w, entry, entry_desc);
  if (entry.object) write_members(w, *entry.object, object_desc);
  w.end_object();
}

Result<IndexHeader> decode_s3_index_header(std::string_view line) { return json::decode<IndexHeader>(line); }

Result<IndexEntry> decode_s3_index_entry(std::string_view line) { return json::decode<IndexEntry>(line); }

Result<std::string> encode_s3_index_header(const IndexHeader& header) { return encode_line(header); }

Result<std::string> encode_s3_index_entry(const IndexEntry& entry) { return encode_line(entry); }

// The key and version are hashed as a JSON array, so the boundary between them is unambiguous. A
// missing version gives `["a",null]`, which differs from a version whose text is "null",
// `["a","null"]`.
Result<std::string> s3_object_file_path(std::string_view key, const std::optional<std::string>& version_id) {
  json::Writer w;
  w.begin_array();
  w.element();
  w.string(key);
  w.element();
  if (version_id) {
    w.string(*version_id);
  } else {
    w.null();
  }
  w.end_array();
  auto text = std::move(w).finish();
  if (!text) return std::move(text).error();
  return "objects/" + crypto::sha256_hex(*text);
}

std::string format_s3_last_modified(S3Instant time) {
  using namespace std::chrono;
  // 0000-01-01T00:00:00Z and 9999-12-31T23:59:59Z.
  constexpr sys_seconds first = sys_days{year{0} / January / 1};
  constexpr sys_seconds last = sys_days{year{9999} / December / 31} + 86399s;
  // Outside the four-digit years the result is the plain count of seconds: the first second of
  // year 10000 gives "253402300800".
  if (time.seconds < first || time.seconds > last) return std::to_string(time.seconds.time_since_epoch().count());
  // Rounds down also before 1970: second -1 belongs to 1969-12-31 and leaves a clock time of
  // 23:59:59, not a negative one.
  const auto day = floor<days>(time.seconds);
  const year_month_day date{day};
  const hh_mm_ss clock{time.seconds - day};
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                 static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                 clock.hours().count(), clock.minutes().count(), clock.seconds().count());
  // Digits below a microsecond are cut off, so 999 ns adds no fraction. 120000000 ns gives
  // "120000", trimmed to ".12"; since the value is above zero, a nonzero digit is always found.
  if (const std::uint32_t micros = time.nanoseconds / 1000; micros > 0) {
    std::string digits = fmt::format("{:06}", micros);
    digits.erase(digits.find_last_not_of('0') + 1);
    text += '.' + digits;
  }
  text += 'Z';
  return text;
}

MOOR_JSON_REGISTER_RECORD(IndexHeader, "IndexHeader");
MOOR_JSON_REGISTER_RECORD(IndexEntry, "IndexEntry");
// The entry's line as the index file holds it, with the length limit.
MOOR_JSON_REGISTER_ROUND_TRIP("IndexEntryLine", [](std::string_view doc) -> Result<std::string> {
  auto entry = decode_s3_index_entry(doc);
  if (!entry) return std::move(entry).error();
  return encode_s3_index_entry(*entry);
});

}  // namespace moor::s3

/*
 * Turns the XML bodies of S3 replies into plain reply structures. Each public XML parser loads the
 * body into its own pugixml document, has the root element checked, and then copies the wanted
 * children out as strings, numbers, booleans or normalised times. Node handles point into that
 * document, so it must live until the copying is done. In the listings, the first value that does
 * not parse ends the whole reply with an error, and no partial listing is returned.
 */
#include "moor-core/s3/s3_xml.h"

#include <charconv>

#include <pugixml.hpp>

#include "moor-core/records/s3_index.h"

namespace moor::s3 {
namespace {

Error parse_error(std::string text) { return Error(ErrorKind::InvalidData, std::move(text)); }

// The element's name without a namespace prefix.
std::string_view local_name(const pugi::xml_node& node) {
  std::string_view name = node.name();
  // "s3:Key" and "Key" both give "Key"; the namespace itself is not compared.
  if (auto colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
  return name;
}

// The returned node refers into doc, which the caller therefore owns and keeps alive while reading
// from it.
Result<pugi::xml_node> parse_document(pugi::xml_document& doc, std::string_view xml, std::string_view root) {
  // Document type declarations are refused outright (no entity expansion of
  // any kind), so they are parsed into the tree to be seen.
  const unsigned options = pugi::parse_default | pugi::parse_doctype;
  pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size(), options, pugi::encoding_utf8);
  if (!parsed) return parse_error(std::string("malformed XML reply: ") + parsed.description());
  pugi::xml_node top;
  for (pugi::xml_node node : doc.children()) {
    if (node.type() == pugi::node_doctype) return parse_error("XML reply with a document type declaration");
    if (node.type() == pugi::node_element) {
      // pugixml itself accepts several top-level elements, so the single root has to be enforced
      // here.
      if (top) return parse_error("XML reply with several root elements");
      top = node;
    }
  }
  if (!top || local_name(top) != root) return parse_error("unexpected XML reply: expected " + std::string(root));
  return top;
}

// The text of the first child element of that name; absent without one.
std::optional<std::string> child_text(const pugi::xml_node& parent, std::string_view name) {
  for (pugi::xml_node child : parent.children()) {
    // An empty element gives an empty string, not an absent value, and the numeric, boolean and
    // time readers then reject it. The text is copied, so it outlives the document.
    if (child.type() == pugi::node_element && local_name(child) == name) return std::string(child.text().get());
  }
  return std::nullopt;
}

// Three outcomes: an error for bad text, an empty optional for a missing element, or the value.
// Only the exact lower-case words count, so "True" and "1" are errors.
Result<std::optional<bool>> child_bool(const pugi::xml_node& parent, std::string_view name) {
  auto text = child_text(parent, name);
  if (!text) return std::optional<bool>();
  if (*text == "true") return std::optional<bool>(true);
  if (*text == "false") return std::optional<bool>(false);
  return parse_error("invalid boolean in " + std::string(name));
}

Result<std::optional<std::int64_t>> child_int(const pugi::xml_node& parent, std::string_view name) {
  auto text = child_text(parent, name);
  if (!text) return std::optional<std::int64_t>();
  std::int64_t value = 0;
  const char* end = text->data() + text->size();
  auto [ptr, ec] = std::from_chars(text->data(), end, value);
  // The whole text must be consumed: "12x" stops before the end and fails, as does a value too
  // large for 64 bits. A leading minus is accepted, so negative numbers get through to the caller.
  if (ec != std::errc() || ptr != end || text->empty()) return parse_error("invalid number in " + std::string(name));
  return std::optional<std::int64_t>(value);
}

Result<std::optional<std::string>> child_time(const pugi::xml_node& parent, std::string_view name) {
  auto text = child_text(parent, name);
  if (!text) return std::optional<std::string>();
  auto time = parse_s3_timestamp(*text);
  if (!time) return std::move(time).error();
  // The instant is formatted anew instead of keeping the server's spelling, so two spellings of
  // one instant yield the same string.
  return std::optional<std::string>(format_s3_last_modified(*time));
}

Result<ListedVersion> read_version(const pugi::xml_node& node) {
  ListedVersion v;
  v.key = child_text(node, "Key");
  v.version_id = child_text(node, "VersionId");
  v.is_latest = TRY(child_bool(node, "IsLatest"));
  v.last_modified = TRY(child_time(node, "LastModified"));
  v.size = TRY(child_int(node, "Size"));
  v.etag = child_text(node, "ETag");
  return v;
}

bool is_element(const pugi::xml_node& node, std::string_view name) {
  return node.type() == pugi::node_element && local_name(node) == name;
}

// Returns -1 when the range runs past the text or holds anything but digits, signs and spaces
// included. Callers can thus use it as their length check too.
int digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

Result<S3Instant> parse_s3_timestamp(std::string_view t) {
  using namespace std::chrono;
  const Error bad = parse_error("invalid timestamp");
  const int y = digits(t, 0, 4), mo = digits(t, 5, 2), d = digits(t, 8, 2);
  const int h = digits(t, 11, 2), mi = digits(t, 14, 2), s = digits(t, 17, 2);
  // The order matters: seconds end at index 19, so once s is not negative the text has at least 19
  // characters and the separator lookups after it stay in range.
  if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || s < 0 || t[4] != '-' || t[7] != '-' ||
      (t[10] != 'T' && t[10] != 't') || t[13] != ':' || t[16] != ':') {
    return bad;
  }
  const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // The calendar check refuses dates such as 30 February. Second 60 is let through for leap
  // seconds and rolls over: 23:59:60 becomes 00:00:00 of the next day.
  if (!date.ok() || h > 23 || mi > 59 || s > 60) return bad;
  std::size_t at = 19;
  std::uint32_t fraction = 0;
  if (at < t.size() && t[at] == '.') {
    ++at;
    // The first digit is worth 100,000,000 nanoseconds, so ".5" gives 500,000,000. After the ninth
    // digit scale is 0 and further digits add nothing, which keeps the sum below one billion.
    std::uint32_t scale = 100000000;
    const std::size_t first = at;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9') {
      fraction += static_cast<std::uint32_t>(t[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
    if (at == first) return bad;
  }
  minutes offset{0};
  if (at < t.size() && (t[at] == 'Z' || t[at] == 'z')) {
    ++at;
  } else if (at < t.size() && (t[at] == '+' || t[at] == '-')) {
    const int oh = digits(t, at + 1, 2), om = digits(t, at + 4, 2);
    // Minutes that were read successfully prove that the text reaches past at + 3, so the colon is
    // looked up last.
    if (oh < 0 || om < 0 || oh > 23 || om > 59 || t[at + 3] != ':') return bad;
    offset = hours(oh) + minutes(om);
    // The offset is subtracted at the end: 12:00+02:00 becomes 10:00 UTC, and 12:00-02:00 becomes
    // 14:00. It is whole minutes, so the fraction is unaffected.
    if (t[at] == '-') offset = -offset;
    at += 6;
  } else {
    return bad;
  }
  if (at != t.size()) return bad;
  // Whole seconds: four-digit years and offsets below a day stay within a
  // few hundred billion seconds of 1970, far inside 64 bits.
  return S3Instant{sys_days(date) + hours(h) + minutes(mi) + seconds(s) - offset, fraction};
}

Result<ListObjectsV2Reply> parse_list_objects_v2(std::string_view xml) {
  pugi::xml_document doc;
  pugi::xml_node root = TRY(parse_document(doc, xml, "ListBucketResult"));
  ListObjectsV2Reply reply;
  reply.encoding_type = child_text(root, "EncodingType");
  reply.is_truncated = TRY(child_bool(root, "IsTruncated"));
  reply.next_continuation_token = child_text(root, "NextContinuationToken");
  for (pugi::xml_node node : root.children()) {
    if (!is_element(node, "Contents")) continue;
    ListedContents c;
    // The key is stored as received; any URL encoding is left in place, with encoding_type passed
    // along for the caller to act on.
    c.key = child_text(node, "Key");
    c.last_modified = TRY(child_time(node, "LastModified"));
    c.size = TRY(child_int(node, "Size"));
    c.etag = child_text(node, "ETag");
    reply.contents.push_back(std::move(c));
  }
  return reply;
}

Result<ListObjectVersionsReply> parse_list_object_versions(std::string_view xml) {
  pugi::xml_document doc;
  pugi::xml_node root = TRY(parse_document(doc, xml, "ListVersionsResult"));
  ListObjectVersionsReply reply;
  reply.encoding_type = child_text(root, "EncodingType");
  reply.is_truncated = TRY(child_bool(root, "IsTruncated"));
  reply.next_key_marker = child_text(root, "NextKeyMarker");
  reply.next_version_id_marker = child_text(root, "NextVersionIdMarker");
  // Versions and delete markers may be interleaved in the reply. Each list keeps document order,
  // but the order between the two lists is lost.
  for (pugi::xml_node node : root.children()) {
    if (is_element(node, "Version")) {
      reply.versions.push_back(TRY(read_version(node)));
    } else if (is_element(node, "DeleteMarker")) {
      ListedVersion marker = TRY(read_version(node));
      // A marker never carries an ETag or size out of here, even if the reply gave them. Size has
      // already been parsed by then, so a malformed one still fails the reply.
      marker.etag.reset();
      marker.size.reset();
      reply.delete_markers.push_back(std::move(marker));
    }
  }
  return reply;
}

std::optional<std::string> parse_error_code(std::string_view xml) {
  pugi::xml_document doc;
  auto root = parse_document(doc, xml, "Error");
  // The parse error is dropped, so callers cannot tell a malformed body from an error document
  // without a code.
  if (!root) return std::nullopt;
  return child_text(*root, "Code");
}

}  // namespace moor::s3

/*
 * Checks an S3 index stream against the manifest's file records in one pass. verify_s3_index maps
 * paths to records, takes the index's own record out, then pulls lines from LineReader, adds them
 * to a running SHA-256 and decodes them. check_entry takes the record an object entry names out of
 * the map, so the map must be empty once the lines run out. The digest is compared last, after the
 * lines have passed their own checks.
 */
#include "moor-core/s3/s3_index_verify.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "moor-core/cancel/cancel_token.h"
#include "moor-core/crypto/sha256.h"
#include "moor-core/records/s3_index.h"
#include "moor-core/s3/s3_index_file.h"
#include "moor-core/texts/s3_texts.h"

namespace moor::s3 {
namespace {

// Limit in bytes, not characters, for a key, a version id and the header's prefix.
constexpr std::size_t kMaxField = 1024;
constexpr std::uint64_t kMaxEntries = 100000;

Error invalid() { return Error(ErrorKind::InvalidData, texts::kS3IndexIsInvalidOrDoesNotMatch.str()); }

Error invalid_because(Error cause) {
  Error e = invalid();
  e.set_cause(std::move(cause));
  return e;
}

// Lines of the index through an 8 KiB buffer, never reading past `size`.
class LineReader {
 public:
  LineReader(snapshot::ByteSource& source, std::uint64_t size) : m_source(source), m_left(size) {}

  // The next line with its line feed, at most `limit` + 1 bytes: empty at the
  // end of the data; longer than `limit` or without a final line feed when
  // the line breaks the rules.
  Result<void> next(std::string& line, std::size_t limit) {
    line.clear();
    for (;;) {
      if (m_pos == m_end) {
        // A line cut off by the end of the data is returned as it stands, without a line feed, and
        // line_is_whole then refuses it.
        if (m_left == 0) return ok();
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(m_buffer.size(), m_left));
        const std::size_t got = TRY(m_source.read(std::span<std::byte>(m_buffer.data(), want)));
        // A source that ends before `size` bytes counts as the end of the data. Missing bytes then
        // show as an unfinished line, a leftover record or a different digest.
        if (got == 0) {
          m_left = 0;
          return ok();
        }
        m_left -= got;
        m_pos = 0;
        m_end = got;
      }
      const auto* begin = reinterpret_cast<const char*>(m_buffer.data()) + m_pos;
      const std::size_t avail = m_end - m_pos;
      // One byte past the limit tells an overlong line from one that just fits: with a limit of
      // 131072 and 131070 bytes collected, up to 3 more are taken, and 131073 ends the loop. The
      // subtraction cannot wrap, because a longer line has already returned.
      const std::size_t room = limit + 1 - line.size();
      const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', std::min(avail, room)));
      const std::size_t take = lf != nullptr ? static_cast<std::size_t>(lf - begin) + 1 : std::min(avail, room);
      line.append(begin, take);
      m_pos += take;
      if (lf != nullptr || line.size() > limit) return ok();
    }
  }

 private:
  snapshot::ByteSource& m_source;
  std::uint64_t m_left;
  std::array<std::byte, 8192> m_buffer{};
  std::size_t m_pos = 0;
  std::size_t m_end = 0;
};

bool line_is_whole(const std::string& line) {
  return !line.empty() && line.size() <= kIndexLineMaxBytes && line.back() == '\n';
}

Result<void> check_entry(const IndexHeader& header, const IndexEntry& entry, std::uint64_t accepted,
                         std::map<std::string, const FileRecord*>& records) {
  if (entry.key.empty() || entry.key.size() > kMaxField || !entry.key.starts_with(header.prefix)) return invalid();
  if (entry.last_modified.empty()) return invalid();
  // Comparing has_value() with the flag refuses both mismatches: a field missing with versions and
  // a field present without them.
  if (entry.is_latest.has_value() != header.includes_versions) return invalid();
  if (entry.version_id.has_value() != header.includes_versions) return invalid();
  if (entry.version_id && (entry.version_id->empty() || entry.version_id->size() > kMaxField)) return invalid();
  // `accepted` counts the entries before this one, so the 100,000th still passes and the next is
  // refused.
  if (accepted >= kMaxEntries) return invalid();
  if (!entry.object) {
    if (!entry.delete_marker || !header.includes_versions) return invalid();
    return ok();
  }
  if (entry.delete_marker) return invalid();
  const IndexObject& object = *entry.object;
  auto found = records.find(object.file);
  if (found == records.end()) return invalid();
  const FileRecord& record = *found->second;
  // A second entry naming the same file finds no record and fails. `record` stays valid, since the
  // map holds pointers into the caller's files.
  records.erase(found);
  const std::string expected = TRY(s3_object_file_path(entry.key, entry.version_id));
  if (object.file != expected) return invalid();
  if (object.size != record.size || object.sha256 != record.sha256 || object.etag.empty()) return invalid();
  return ok();
}

}  // namespace

Result<void> verify_s3_index(snapshot::ByteSource& index, std::uint64_t size, std::span<const FileRecord> files) {
  std::map<std::string, const FileRecord*> records;
  for (const FileRecord& f : files) records.emplace(f.path, &f);
  auto own = records.find(std::string(kIndexFileName));
  if (own == records.end()) return invalid();
  const std::string own_sha256 = own->second->sha256;
  // The index does not list itself, so its record must leave the map or the final emptiness check
  // would fail.
  records.erase(own);

  LineReader reader(index, size);
  crypto::Sha256 digest;
  TRY(check_cancelled());
  std::string line;
  TRY(reader.next(line, kIndexLineMaxBytes));
  if (!line_is_whole(line)) return invalid();
  // The digest covers the line feed; the decoder below gets the line without it.
  digest.update(line);
  auto header = decode_s3_index_header(std::string_view(line).substr(0, line.size() - 1));
  if (!header) return invalid_because(std::move(header).error());
  if (header->format != kIndexFormat || header->bucket.empty() || header->region.empty() ||
      header->prefix.size() > kMaxField) {
    return invalid();
  }

  std::set<std::pair<std::string, std::optional<std::string>>> seen;
  std::uint64_t accepted = 0;
  for (;;) {
    TRY(check_cancelled());
    TRY(reader.next(line, kIndexLineMaxBytes));
    if (line.empty()) break;
    if (!line_is_whole(line)) return invalid();
    digest.update(line);
    auto entry = decode_s3_index_entry(std::string_view(line).substr(0, line.size() - 1));
    if (!entry) return invalid_because(std::move(entry).error());
    TRY(check_entry(*header, *entry, accepted, records));
    // Delete markers name no file, so the map cannot catch a repeated one; this set of key and
    // version pairs does.
    if (!seen.emplace(entry->key, entry->version_id).second) return invalid();
    ++accepted;
  }
  if (!records.empty()) return invalid();
  if (digest.finish_hex() != own_sha256) return invalid();
  return ok();
}

}  // namespace moor::s3

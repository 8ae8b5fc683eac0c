#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/json/record.h"
#include "moor-core/records/archive_summaries.h"
#include "moor-core/records/connection_kinds.h"

namespace moor {

// The largest manifest text that is stored: 16 MiB (exactly that is fine).
inline constexpr std::size_t kManifestMaxBytes = 16u * 1024 * 1024;

// `manifest.json`, the last entry of every snapshot archive (compact, no final
// line feed). The first eight keys are required. `web`, `database` and
// `base_id` read null or a missing key as absent, may be missing from the end
// of the array form, and are left out when absent. `inherited` is a set
// (repeated paths collapse; null fails), left out when empty.
struct Manifest {
  std::uint32_t format = 2;  // 2 for every archive written; 1 in older encrypted ones
  std::string id;            // snapshot id; the archive file is named after it
  std::string profile_id;
  std::uint64_t created_at = 0;  // Unix seconds of the assembly
  // The project's SourceConfig kind at backup time; an unknown text keeps
  // its bytes, and two kinds are equal only when their texts are.
  StoredKind<SourceKind> source_kind;
  std::string consistency;            // note in the assembling thread's language
  std::vector<FileRecord> files;      // inherited files included
  std::vector<std::string> excluded;  // skipped source paths (symbolic links)
  std::optional<WebSummary> web;
  std::optional<DatabaseSummary> database;
  std::optional<std::string> base_id;  // base archive of an incremental archive
  std::set<std::string> inherited;     // paths whose content lies in the base archive

  friend bool operator==(const Manifest&, const Manifest&) = default;

  static constexpr auto json_record() {
    using namespace json;
    using M = Manifest;
    return record<M>("Manifest", field("format", &M::format), field("id", &M::id),
                     field("profile_id", &M::profile_id), field("created_at", &M::created_at),
                     field("source_kind", &M::source_kind), field("consistency", &M::consistency),
                     field("files", &M::files), field("excluded", &M::excluded),
                     field("web", &M::web).defaulted().omit_if_absent(),
                     field("database", &M::database).defaulted().omit_if_absent(),
                     field("base_id", &M::base_id).defaulted().omit_if_absent(),
                     field("inherited", &M::inherited).defaulted().omit_if_empty());
  }
};

// The identifying keys of a manifest, read on their own (every other key is
// skipped, but must be well-formed) by the check made before an archive file
// is deleted. Never written by itself.
struct Identity {
  std::uint32_t format = 0;
  std::string id;
  std::string profile_id;

  friend bool operator==(const Identity&, const Identity&) = default;

  static constexpr auto json_record() {
    using namespace json;
    return record<Identity>("Identity", field("format", &Identity::format), field("id", &Identity::id),
                            field("profile_id", &Identity::profile_id));
  }
};

// The compact manifest. Fails with "Manifest too large" (the thread's
// language) when the text exceeds kManifestMaxBytes, or (kind Json) for a
// text that is not UTF-8. The whole text is built in memory: the archive
// entry that holds it is preceded by its length. Any thread.
[[nodiscard]] Result<std::string> encode_manifest(const Manifest& manifest);
// The compact manifest around its file records, so that a large one is
// never held whole: `head` is everything before the first record (it ends
// with `"files":[`), `tail` everything after the last (from that array's
// `]` on). Between them go the records, each encode_file_record
// (archive_summaries.h), separated
// by commas; together the pieces are exactly encode_manifest's text.
struct ManifestFrame {
  std::string head;
  std::string tail;
};
// `manifest.files` is moved out while the rest is encoded and put back
// (also on failure). Failure: kind Json for a text that is not UTF-8. Any
// thread.
[[nodiscard]] Result<ManifestFrame> encode_manifest_frame(Manifest& manifest);

// Whole documents. Failure: the reader's error (kind Json).
[[nodiscard]] Result<Manifest> decode_manifest(std::string_view document);
[[nodiscard]] Result<Identity> decode_archive_identity(std::string_view document);

}  // namespace moor

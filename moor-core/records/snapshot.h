#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/json/record.h"
#include "moor-core/records/archive_summaries.h"

namespace moor {

// The catalog's document of one archive (the `json` of its row). The
// catalog's queries read `profile_id`, `path`, `bytes` and `base_id` inside
// it, and pinning rewrites `pinned` in place. All eleven keys are always
// written, `web`, `database` and `base_id` as null when absent. In the array
// form `web` and `database` may be null, `pinned` and `base_id` may be
// missing from the end; an array that ends before `path` fails at 8.
struct Snapshot {
  std::string id;
  std::string profile_id;
  std::uint64_t created_at = 0;  // the manifest's
  std::uint64_t bytes = 0;       // archive file size on disk
  std::uint64_t file_count = 0;  // count ("usize") of the manifest's files
  std::uint64_t excluded = 0;    // count ("usize") of the manifest's excluded paths
  std::optional<WebSummary> web;
  std::optional<DatabaseSummary> database;
  std::string path;  // the archive file
  bool pinned = false;
  std::optional<std::string> base_id;

  friend bool operator==(const Snapshot&, const Snapshot&) = default;

  static constexpr auto json_record() {
    using namespace json;
    using S = Snapshot;
    return record<S>("Snapshot", field("id", &S::id), field("profile_id", &S::profile_id),
                     field("created_at", &S::created_at), field("bytes", &S::bytes),
                     field("file_count", &S::file_count, usize), field("excluded", &S::excluded, usize),
                     field("web", &S::web).defaulted(), field("database", &S::database).defaulted(),
                     field("path", &S::path), field("pinned", &S::pinned).defaulted(),
                     field("base_id", &S::base_id).defaulted());
  }
};

// The compact document. Fails (kind Json) only for a text that is not UTF-8.
[[nodiscard]] Result<std::string> encode_snapshot_json(const Snapshot& snapshot);
// One whole document. Failure: the reader's error (kind Json).
[[nodiscard]] Result<Snapshot> decode_snapshot(std::string_view document);

}  // namespace moor

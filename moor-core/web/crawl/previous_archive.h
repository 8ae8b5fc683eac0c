#pragma once

// Reuse of the project's previous HTTP archive: opens it, checks that it
// belongs to the same crawl, indexes the resources whose bodies it holds
// with a validator, and copies a reused body out of it into the crawl store.
//
// Threads: the job's thread. Every text here is an English-only internal
// error: the site step drops them and crawls without reuse.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "moor-core/base/result.h"
#include "moor-core/json/uuid.h"
#include "moor-core/records/crawl_report.h"
#include "moor-core/snapshot/archive_reader.h"
#include "moor-core/web/persistence/reuse_index.h"

namespace moor::web {

inline constexpr std::uint64_t kMaxPreviousReportBytes = 33554432;

// The previous snapshot with a web part: its id, its project's id, its file
// and the checks its read applies (the caller's table; it outlives the crawl).
struct PreviousHttpArchive {
  std::string snapshot_id;
  std::string profile_id;
  std::filesystem::path path;
  const snapshot::ArchiveCheckTable& checks;
};

// The resources of `resources` whose bodies the archive holds unchanged and
// that carry an etag or last_modified, keyed by (final URL, request headers);
// a later equal key replaces an earlier one.
[[nodiscard]] std::unordered_map<crawl::SavedRequestKey, crawl::Resource> index_reusable_resources(
    const snapshot::ArchiveContents& archive, std::span<const crawl::Resource> resources);

// Copies the archive entry of `resource`'s original_path into `part` (a new
// file) in 64 KiB pieces, Cancelled before each, flushes it, and checks the
// count and digest ("HTTP archive resource changed"). "Missing HTTP archive
// entry" when the archive has no such entry; "Missing body directory" when
// `part` has no parent. What was written stays on failure.
[[nodiscard]] Result<void> copy_previous_body(const snapshot::ArchiveContents& archive,
                                              const crawl::Resource& resource, const std::filesystem::path& part);

// Opens the archive (verifying read, its identity and kind "http"), reads
// "http-report.json" (at most 32 MiB; "Missing HTTP report", "HTTP report is
// too large", "HTTP report changed"), accepts it only for the same start URL
// and secrets version ("HTTP archive has a different start URL") and builds
// the reuse index, which keeps the archive for copy_body.
[[nodiscard]] Result<std::unique_ptr<ReuseIndex>> load_previous_report(const PreviousHttpArchive& previous,
                                                                       std::string_view start_url,
                                                                       const std::optional<Uuid>& secrets_version);

}  // namespace moor::web

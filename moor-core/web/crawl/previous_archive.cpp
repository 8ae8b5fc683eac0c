/*
 * Lets a new crawl reuse bodies from an earlier archive. load_previous_report opens the archive,
 * checks and decodes its report, and builds an index through index_reusable_resources. The index's
 * copy_body later calls copy_previous_body for one resource at a time, so bodies are read only
 * when asked for. Sizes and digests are compared at both stages: against the archive's file table
 * when indexing, and against the bytes actually read when copying.
 */
#include "moor-core/web/crawl/previous_archive.h"

#include <array>

#include "moor-core/cancel/cancel_token.h"
#include "moor-core/crypto/sha256.h"
#include "moor-core/platform/file_handle.h"
#include "moor-core/snapshot/archive_file.h"
#include "moor-core/snapshot/archive_identity.h"
#include "moor-core/url/url.h"

namespace moor::web {

namespace {

constexpr std::size_t kPiece = 64 * 1024;

Result<std::unique_ptr<snapshot::ByteSource>> open_archive_entry(const snapshot::ArchiveContents& archive,
                                                                 const std::string& name) {
  const auto entry = archive.files.find(name);
  if (entry == archive.files.end()) return Error("Missing HTTP archive entry");
  return snapshot::open_archive_member_reader(entry->second);
}

}  // namespace

std::unordered_map<crawl::SavedRequestKey, crawl::Resource> index_reusable_resources(
    const snapshot::ArchiveContents& archive, std::span<const crawl::Resource> resources) {
  std::unordered_map<crawl::SavedRequestKey, crawl::Resource> index;
  for (const crawl::Resource& resource : resources) {
    // With neither validator a conditional request cannot be made, so the server could not confirm
    // that the stored body is still current.
    if (!resource.etag && !resource.last_modified) continue;
    if (resource.original_path.size() < 9 || !resource.original_path.starts_with("original/")) continue;
    const auto entry = archive.files.find(resource.original_path);
    // Compares the report with the archive's file table only; no body is opened here. A mismatch
    // drops this one resource and keeps the rest.
    if (entry == archive.files.end() || entry->second.size != resource.bytes ||
        entry->second.sha256 != resource.sha256) {
      continue;
    }
    Result<Url> final_url = Url::parse(resource.final_url);
    if (!final_url) continue;
    // The key uses the final URL, after redirects, together with the request headers, so the same
    // address fetched with other headers is a separate entry.
    index.insert_or_assign(crawl::SavedRequestKey{std::move(*final_url), resource.request_headers}, resource);
  }
  return index;
}

Result<void> copy_previous_body(const snapshot::ArchiveContents& archive, const crawl::Resource& resource,
                                const std::filesystem::path& part) {
  std::unique_ptr<snapshot::ByteSource> reader = TRY(open_archive_entry(archive, resource.original_path));
  platform::FileHandle out = TRY(platform::open_file(part, platform::OpenMode::CreateNew));
  if (!part.has_parent_path()) return Error("Missing body directory");
  crypto::Sha256 hasher;
  std::uint64_t count = 0;
  std::array<std::byte, kPiece> buffer{};
  for (;;) {
    TRY(check_cancelled());
    const std::size_t got = TRY(reader->read(buffer));
    if (got == 0) break;
    count += got;
    // Tested before the write, so an overlong entry stops early. With 100000 bytes expected and
    // full 65536-byte pieces, the second brings the count to 131072 and is never written.
    if (count > resource.bytes) return Error("HTTP archive resource changed");
    const std::span<const std::byte> piece(buffer.data(), got);
    hasher.update(std::string_view(reinterpret_cast<const char*>(piece.data()), piece.size()));
    TRY(out.write_all(piece));
  }
  TRY(out.sync());
  // The loop catches only entries that are too long; a short one, or one of the right length with
  // other content, is caught here. The digest covers the bytes read from the archive, not the file
  // read back.
  if (count != resource.bytes || hasher.finish_hex() != resource.sha256) {
    return Error("HTTP archive resource changed");
  }
  return ok();
}

Result<std::unique_ptr<ReuseIndex>> load_previous_report(const PreviousHttpArchive& previous,
                                                         std::string_view start_url,
                                                         const std::optional<Uuid>& secrets_version) {
  auto archive = std::make_shared<snapshot::ArchiveContents>(TRY(snapshot::open_http_archive_checked(
      previous.path, previous.snapshot_id, previous.profile_id, previous.checks)));
  const auto entry = archive->files.find("http-report.json");
  if (entry == archive->files.end()) return Error("Missing HTTP report");
  // The declared size is tested before anything is read; a report of exactly the limit still
  // passes.
  if (entry->second.size > kMaxPreviousReportBytes) return Error("HTTP report is too large");
  std::unique_ptr<snapshot::ByteSource> reader = TRY(open_archive_entry(*archive, "http-report.json"));
  std::string bytes;
  std::array<std::byte, kPiece> buffer{};
  for (;;) {
    const std::size_t got = TRY(reader->read(buffer));
    if (got == 0) break;
    bytes.append(reinterpret_cast<const char*>(buffer.data()), got);
    // Stops a read that runs past the declared size, so at most one piece more than that is held
    // in memory. The comparison below turns it into the error.
    if (bytes.size() > entry->second.size) break;
  }
  if (bytes.size() != entry->second.size || crypto::sha256_hex(bytes) != entry->second.sha256) {
    return Error("HTTP report changed");
  }
  const crawl::Report report = TRY(crawl::decode_crawl_report(bytes));
  // The secrets versions are optional: two absent ones match, while one present and one absent do
  // not.
  if (report.kind != crawl::kReportKind || report.start_url != start_url || report.auth_version != secrets_version) {
    return Error("HTTP archive has a different start URL");
  }
  auto index = std::make_unique<ReuseIndex>();
  index->resources = index_reusable_resources(*archive, report.resources);
  // The lambda holds its own share of the archive, which keeps it alive for as long as the index
  // can copy bodies, well after this function has returned.
  index->copy_body = [archive](const crawl::Resource& resource, const std::filesystem::path& part) {
    return copy_previous_body(*archive, resource, part);
  };
  return index;
}

}  // namespace moor::web

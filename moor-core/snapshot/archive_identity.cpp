/*
 * Confirms which snapshot and profile an archive belongs to, in a light and a full way. The light
 * scan hops from header to header by computed offsets until it meets the manifest, then compares
 * the decoded identity. The full way runs the whole archive reader first and compares its manifest
 * afterwards.
 */
#include "moor-core/snapshot/archive_identity.h"

#include "moor-core/platform/file_handle.h"
#include "moor-core/records/connection_kinds.h"
#include "moor-core/records/manifest.h"
#include "moor-core/snapshot/archive_entries.h"
#include "moor-core/snapshot/archive_limits.h"
#include "moor-core/snapshot/tar_header.h"

namespace moor::snapshot {
namespace {

Error refuse(std::string text) { return Error(ErrorKind::InvalidData, std::move(text)); }

// The next raw header at `offset`: none at a zero block or at the end of the file.
Result<std::optional<TarHeaderView>> header_at(int fd, std::uint64_t offset) {
  TarBlock block;
  const std::size_t got = TRY(platform::read_at(fd, offset, block));
  if (got == 0) return std::optional<TarHeaderView>();
  // A short read is an error, unlike a read of nothing, which counts as the end of the entries.
  if (got < block.size()) return refuse("Unexpected end of archive inside a header");
  if (is_zero_block(block)) return std::optional<TarHeaderView>();
  return std::optional<TarHeaderView>(TRY(parse_tar_header(block)));
}

std::uint64_t next_offset(std::uint64_t offset, std::uint64_t size) {
  // Entry data is padded to whole blocks: with 512-byte blocks, a header at 0 with size 700 gives
  // 0 + 512 + 700 + 324 = 1536.
  return offset + kTarBlockSize + size + tar_padding(size);
}

Result<ArchiveContents> read_checked(const std::filesystem::path& archive, SourceKind kind,
                                     std::string_view expected_id, std::string_view expected_profile_id,
                                     const char* mismatch, const ArchiveCheckTable& checks) {
  ArchiveContents contents = TRY(read_snapshot_archive(archive, nullptr, std::nullopt, expected_id, 0, checks));
  const Manifest& m = contents.manifest;
  // The reader does not compare the id it is given with the manifest of the archive it opens, so a
  // valid archive of another snapshot gets this far and is refused here.
  if (m.source_kind != kind || m.id != expected_id || m.profile_id != expected_profile_id) return refuse(mismatch);
  return contents;
}

}  // namespace

Result<void> read_archive_identity(const platform::FileHandle& archive, std::string_view expected_id,
                                   std::string_view expected_profile_id) {
  const int fd = archive.fd();
  std::uint64_t offset = 0;
  bool long_name_pending = false;
  for (std::uint64_t seen = 0; seen <= kMaxIdentityScanEntries; ++seen) {
    const auto header = TRY(header_at(fd, offset));
    if (!header) return refuse("Missing manifest");
    const std::uint64_t data = offset + kTarBlockSize;
    // Tested before next_offset, so that a huge size is refused before it enters the sum.
    if (header->size > UINT64_MAX / 2) return refuse("Invalid number in archive header");
    offset = next_offset(offset, header->size);
    if (header->type_flag == kTarTypeLongName) {
      // Two long-name records in a row are refused, because a record must be followed by the entry
      // it names.
      if (long_name_pending || header->size < kMinLongNameBytes || header->size > kMaxLongNameBytes) {
        return refuse("Invalid long archive filename");
      }
      long_name_pending = true;
      continue;
    }
    if (header->type_flag != kTarTypeRegular && header->type_flag != '\0') {
      return refuse("Unexpected archive entry type");
    }
    // The entry after a long-name record takes its real name from that record, so its own header
    // name is not compared with "manifest.json".
    if (long_name_pending) {
      long_name_pending = false;
      continue;
    }
    if (header->name != "manifest.json") continue;
    // The size comes from the header, so it is bounded before a buffer of that size is allocated.
    if (header->size > kMaxManifestBytes) return invalid_manifest_error();
    std::string text(static_cast<std::size_t>(header->size), '\0');
    const std::size_t got =
        TRY(platform::read_at(fd, data, std::as_writable_bytes(std::span(text.data(), text.size()))));
    if (got < text.size()) return refuse("Truncated archive file: manifest.json");
    Result<Identity> identity = decode_archive_identity(text);
    if (!identity) return invalid_manifest_error(std::move(identity).error());
    // The offset already points past the manifest's padded data. A zero block or the end of the
    // file passes; another entry, or a header that cannot be read, is refused.
    auto after = header_at(fd, offset);
    if (!after || *after) return refuse("Manifest must be the final archive entry");
    if (identity->format != 2 || identity->id != expected_id || identity->profile_id != expected_profile_id) {
      return refuse("Archive identity does not match the catalog");
    }
    return ok();
  }
  return refuse("Missing manifest");
}

Result<ArchiveContents> open_kubernetes_archive_checked(const std::filesystem::path& archive,
                                                        std::string_view expected_id,
                                                        std::string_view expected_profile_id,
                                                        const ArchiveCheckTable& checks) {
  return read_checked(archive, SourceKind::Kubernetes, expected_id, expected_profile_id,
                      "Kubernetes archive identity does not match", checks);
}

Result<ArchiveContents> open_http_archive_checked(const std::filesystem::path& archive, std::string_view expected_id,
                                                  std::string_view expected_profile_id,
                                                  const ArchiveCheckTable& checks) {
  return read_checked(archive, SourceKind::Http, expected_id, expected_profile_id, "Unexpected HTTP archive identity",
                      checks);
}

}  // namespace moor::snapshot

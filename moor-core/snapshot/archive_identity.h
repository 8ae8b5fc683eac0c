#pragma once

#include <filesystem>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/platform/file_handle.h"
#include "moor-core/snapshot/archive_reader.h"

namespace moor::snapshot {

// At most this many raw entries (long names included) are looked at before
// the light scan gives up on finding the manifest.
inline constexpr std::uint64_t kMaxIdentityScanEntries = 200000;

// The light scan before an archive file is deleted: reads only the TAR
// headers of a plain archive (entry data is skipped by offset, never read)
// and the data of "manifest.json", and requires the manifest to be the last
// entry with format 2, the expected snapshot id and project id. Neither data,
// digests nor the end marker are verified. Failures (English): "Missing
// manifest"; "Invalid long archive filename"; "Unexpected archive entry
// type"; "Invalid or oversized manifest" (with the decoder's error as its
// cause when the manifest does not decode); "Manifest must be the final
// archive entry"; "Archive identity does not match the catalog"; the TAR
// header's errors; the system error. The file is read
// with positioned reads and stays open. Calling thread only.
Result<void> read_archive_identity(const platform::FileHandle& archive, std::string_view expected_id,
                                   std::string_view expected_profile_id);

// The full read (no password, no restore, depth 0, with `checks`) of a
// previous Kubernetes
// archive of the project; "Kubernetes archive identity does not match" when
// its manifest has another kind, id or project.
Result<ArchiveContents> open_kubernetes_archive_checked(const std::filesystem::path& archive,
                                                        std::string_view expected_id,
                                                        std::string_view expected_profile_id,
                                                        const ArchiveCheckTable& checks);

// The same for a previous HTTP archive: "Unexpected HTTP archive identity".
Result<ArchiveContents> open_http_archive_checked(const std::filesystem::path& archive, std::string_view expected_id,
                                                  std::string_view expected_profile_id,
                                                  const ArchiveCheckTable& checks);

}  // namespace moor::snapshot

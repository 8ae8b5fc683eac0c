#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/platform/file_system.h"
#include "moor-core/records/manifest.h"
#include "moor-core/snapshot/archive_checks.h"
#include "moor-core/snapshot/archive_entries.h"
#include "moor-core/snapshot/archive_file.h"

namespace moor::snapshot {

// The longest chain of incremental archives: depths 0 to 7.
inline constexpr unsigned kMaxChainDepth = 7;
// The shortest archive password, in characters: an older encrypted
// archive's, and the one a Kubernetes project encrypts its archives with.
inline constexpr std::size_t kMinArchivePasswordChars = 12;

// An archive password of at least kMinArchivePasswordChars characters (code
// points, not bytes), else "The archive password must contain at least 12
// characters".
[[nodiscard]] Result<void> check_archive_password(std::string_view password);

// The result of a read: the manifest, every file of the snapshot (inherited
// ones pointing into the archive that holds them), the restored folder when a
// restore took place, and the chain depth (0 without a base).
struct ArchiveContents {
  Manifest manifest;
  std::unordered_map<std::string, ArchiveMember> files;
  std::optional<std::filesystem::path> restored;
  unsigned depth = 0;
  // The archive file and those of its chain of bases, as they were opened:
  // while archive_files_unchanged holds, what the read vouched for holds.
  std::vector<ArchiveFileStamp> read_files;
};

// What verify and restore give back.
struct OpenedArchive {
  Manifest manifest;
  std::optional<std::filesystem::path> restored;
};

// Reads an archive strictly, in one sequential pass (through a decrypting
// stream for an older encrypted archive, which is never seeked into), and
// accepts it only when every byte is accounted for: the entry rules of
// read_archive_entries, a manifest of the right format whose file list
// matches the entries and the inherited files, a sound chain of bases (read
// with the same table), then the checks that `checks` gives the archive's
// source. With a restore parent the same pass writes the files into a
// staging folder inside it, which gets the source's after-restore step and
// is moved to "Дорби-восстановление-" + id only when everything passed; on
// any failure it is removed and nothing is left outside it. Failures, the
// first met: "Archive dependency chain is too long or contains a cycle";
// "Choose a regular archive file"; the free-space errors; "This legacy
// encrypted archive requires a password"; "The archive password must
// contain at least 12 characters"; the decryption error; the entry errors;
// "Unsupported or incomplete snapshot"; "Missing archive dependency";
// "Invalid incremental archive"; "Invalid archive dependency"; "Missing
// incremental archive dependency: " + path; the base's error; "Incremental
// archive dependency does not match"; "Missing or duplicate file";
// "Integrity failure: " + path; the source's checks' errors; "Restore
// destination exists"; the cancellation error (tested before every entry
// and piece of data). The restored files are created and written through
// `file_system`. Calling thread only; bases are read recursively on it.
Result<ArchiveContents> read_snapshot_archive(const std::filesystem::path& archive, const SecretBuffer* password,
                                              const std::optional<std::filesystem::path>& restore_parent,
                                              std::string_view id, unsigned depth, const ArchiveCheckTable& checks,
                                              platform::FileSystem& file_system = platform::posix_file_system());

// The verify and restore jobs: the id must parse as a UUID (else the UUID
// parser's error) and is used unchanged; depth 0.
Result<OpenedArchive> open_snapshot_archive(const std::filesystem::path& archive, const SecretBuffer* password,
                                            const std::optional<std::filesystem::path>& restore_parent,
                                            std::string_view snapshot_id, const ArchiveCheckTable& checks,
                                            platform::FileSystem& file_system = platform::posix_file_system());

// open_snapshot_archive under a fresh random id: the check after assembly,
// of the incremental builder and of the start-up recovery.
Result<OpenedArchive> check_snapshot_archive(const std::filesystem::path& archive, const SecretBuffer* password,
                                             const std::optional<std::filesystem::path>& restore_parent,
                                             const ArchiveCheckTable& checks);

// The base archive of an incremental archive: the folder joined with
// base_id + ".tar". The id must be a UUID (else the parser's error) written
// in lower-case hyphenated form, else "Invalid archive dependency".
Result<std::filesystem::path> dependency_archive_path(const std::filesystem::path& folder, std::string_view base_id);

}  // namespace moor::snapshot

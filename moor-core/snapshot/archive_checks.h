#pragma once

#include <filesystem>
#include <span>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/records/archive_summaries.h"
#include "moor-core/records/manifest.h"
#include "moor-core/snapshot/archive_entries.h"

namespace moor::snapshot {

// What a source kind adds to every read of its archives. The reader calls
// each check once, at a fixed point, after its own checks of that point
// passed; a failure ends the read with that error unchanged. The defaults
// accept everything, for kinds whose archives need nothing more. All run on
// the reading thread and may test its cancellation token.
class ArchiveChecks {
 public:
  ArchiveChecks() = default;
  ArchiveChecks(const ArchiveChecks&) = delete;
  ArchiveChecks& operator=(const ArchiveChecks&) = delete;
  virtual ~ArchiveChecks() = default;

  // The manifest's file list (inherited files included), once every file
  // matched its entry.
  [[nodiscard]] virtual Result<void> check_files(std::span<const FileRecord> files) const;

  // The index entry "files/" + kS3IndexPath of a plain archive, by its place
  // in the archive file (open_archive_member_reader reads it); null when the
  // archive has no such entry or is encrypted. Called after check_files.
  [[nodiscard]] virtual Result<void> check_index(const ArchiveMember* index, std::span<const FileRecord> files) const;

  // The staging folder of a restore, with every file written and checked,
  // before it is published; `password` is the archive's (null: none given).
  [[nodiscard]] virtual Result<void> after_restore(const std::filesystem::path& staging,
                                                   const SecretBuffer* password) const;
};

// Which checks an archive gets, by what its manifest says of its source.
// The caller of a read owns the table; it outlives the read.
class ArchiveCheckTable {
 public:
  ArchiveCheckTable() = default;
  ArchiveCheckTable(const ArchiveCheckTable&) = delete;
  ArchiveCheckTable& operator=(const ArchiveCheckTable&) = delete;
  virtual ~ArchiveCheckTable() = default;

  // The checks for the archive of `manifest`; never fails.
  [[nodiscard]] virtual const ArchiveChecks& checks_for(const Manifest& manifest) const = 0;
};

// A table that gives every archive the default checks: for readers of the
// archive format alone, which know no source.
[[nodiscard]] const ArchiveCheckTable& format_checks_only();

}  // namespace moor::snapshot

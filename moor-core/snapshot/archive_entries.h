#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "moor-core/base/result.h"
#include "moor-core/snapshot/byte_stream.h"

namespace moor::snapshot {

// The path, under "files/", of the index that an S3 snapshot carries of its
// objects; the archive keeps it apart for the checks of that source.
inline constexpr std::string_view kS3IndexPath = "s3-index.jsonl";

// Where one file's data lies, so that it can be copied out of an archive
// without reading the archive again.
struct ArchiveMember {
  std::string sha256;  // lower-case hexadecimal digest of the data
  // The archive file holding the data (shared by every member of one archive);
  // null when the caller did not name it.
  std::shared_ptr<const std::filesystem::path> archive;
  std::uint64_t data_offset = 0;  // in the TAR stream (decrypted, for an encrypted archive)
  std::uint64_t size = 0;
  std::optional<std::uint64_t> mtime;  // the entry's mtime field, when readable
};

// The place of one entry's data in the TAR stream.
struct EntryLocation {
  std::uint64_t data_offset = 0;
  std::uint64_t size = 0;
};

// A file being restored: takes the entry's data, then is flushed to disk and
// closed by finish(). Dropping it unfinished just closes it (the caller
// removes the whole restore staging folder on failure).
class RestoreFile : public ByteSink {
 public:
  virtual Result<void> finish() = 0;
};

// Creates the restore file of an archive path (the checks and texts of the
// restore belong to the caller).
using OpenRestoreFile = std::function<Result<std::unique_ptr<RestoreFile>>(std::string_view archive_path)>;
// Receives manifest.json's bytes as soon as they are read, to decode them; its
// error ends the read.
using ManifestHandler = std::function<Result<void>(std::string_view manifest_json)>;

// The archive as a plain regular file that the walk may read by offset: its
// descriptor (open while the walk runs) and its size when opened.
struct ArchiveFileAccess {
  int fd = -1;
  std::uint64_t size = 0;
};

struct EntryWalkOptions {
  std::shared_ptr<const std::filesystem::path> archive;  // recorded in every member
  // Given, and without restore, file data is hashed by the hashing threads
  // straight from the file while the walk passes over it (the stream must
  // then be that file from its start, able to skip by seeking).
  std::optional<ArchiveFileAccess> file;
  Checkpoint checkpoint;              // before every entry and data piece; empty: the thread's cancel token
  ManifestHandler on_manifest;        // optional
  OpenRestoreFile open_restore_file;  // empty: no restore
};

// What the walk over the entries found.
struct ArchiveEntries {
  std::string manifest_json;  // empty when it went to EntryWalkOptions::on_manifest
  // Every file entry by archive path (without "files/").
  std::unordered_map<std::string, ArchiveMember> members;
  std::optional<EntryLocation> s3_index;  // the entry "files/s3-index.jsonl"
  std::uint64_t total_size = 0;           // of the file entries
};

// Walks the raw entries of a snapshot TAR stream and accepts it only when
// every byte is accounted for: regular files under "files/" with portable,
// unique names, then manifest.json last, then a sound end marker. Every file
// is read (and, with open_restore_file, written out) in pieces of 64 KiB and
// hashed on hashing threads of the walk while the next ones are read. Checks run in a fixed order and the first
// failure ends the walk; the texts are English in both interface languages: "Manifest must be the final archive
// entry", "Invalid long archive filename", "Missing archive filename terminator", "Only regular files are accepted",
// "Invalid filename", the path rule texts (archive_path.h), "Invalid or oversized manifest", "Unexpected archive
// entry", "Duplicate filename or file count limit", "Archive path is both a file and a folder: "
// + path (folder_clash.h), "Size overflow", "Archive exceeds 100 GiB",
// "Truncated archive file: " + path, "Missing file after long archive
// filename", "Invalid data after TAR end marker", "Missing TAR end marker",
// "Missing manifest". Errors of the stream, the TAR reader, the checkpoint,
// the manifest handler and the restore files pass through unchanged.
// Reads on the calling thread, no seeking, so any decrypting stream serves.
Result<ArchiveEntries> read_archive_entries(ByteSource& tar_stream, const EntryWalkOptions& options);

// "Invalid or oversized manifest" (kind InvalidData): a manifest over its
// limit, or, with the decoder's error as its cause, one that does not decode,
// so a damaged manifest is reported in the archive's words first.
[[nodiscard]] Error invalid_manifest_error(std::optional<Error> cause = std::nullopt);

// The size of a GNU long-name entry's data (the name and its terminating
// NUL) that the walk takes: 2 to 65536 bytes, else "Invalid long archive
// filename". The check of a just-written archive asks it too.
Result<void> check_long_name_size(std::uint64_t size);

class TarReader;
// What follows the entries, once `reader` met the first end block: zero
// bytes only, a whole number of blocks, at least one and at most 1 MiB.
// Failures: "Invalid data after TAR end marker", "Missing TAR end marker",
// the stream's errors.
Result<void> check_tar_trailer(TarReader& reader);

}  // namespace moor::snapshot

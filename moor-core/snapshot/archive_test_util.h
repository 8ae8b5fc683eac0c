#pragma once

// Helpers shared by the snapshot module's tests (header only: not part of
// the library). The peers are Debian's GNU tar and Python's tarfile.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "moor-core/crypto/sha256.h"
#include "moor-core/records/manifest.h"
#include "moor-core/snapshot/archive_entries.h"
#include "moor-core/snapshot/byte_stream.h"
#include "moor-core/snapshot/tar_writer.h"
#include "moor-core/testing/require.h"
#include "moor-core/testing/run_process.h"

namespace moor::snapshot::test {

inline constexpr const char* kPython = "/usr/bin/python3";
inline constexpr const char* kGnuTar = "/usr/bin/tar";

using crypto::sha256_hex;

// Runs a program and expects exit status 0; returns its standard output.
inline std::string run_ok(const std::vector<std::string>& argv) {
  const auto out = moor::testing::run_process(argv);
  EXPECT_EQ(out.exit_status, 0) << argv[0] << " failed: " << out.err;
  return out.out;
}

// Reads a TAR file with the strict entry walk, as the archive reader does
// (through an 8 KiB buffer).
inline Result<ArchiveEntries> read_entries_of(const std::filesystem::path& file, EntryWalkOptions options = {}) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error::from_errno(errno);
  FdSource raw(fd);
  BufferedSource buffered(raw);
  auto result = read_archive_entries(buffered, options);
  ::close(fd);
  return result;
}

// An archive of our own writer, in memory: files in order, then the manifest
// (when not empty) and the end marker.
inline std::string build_archive(const std::vector<std::pair<std::string, std::string>>& files,
                                 std::string_view manifest = R"({"format":2})", std::uint64_t mtime = 1700000000) {
  StringSink sink;
  TarWriter writer(sink);
  WrittenPaths written;
  for (const auto& [path, data] : files) {
    const TarBlock header = MUST(make_tar_file_header(data.size(), mtime, path, written));
    MemorySource source(data);
    MUST(writer.append(file_entry_name(path), header, data.size(), source, Error("short")));
  }
  if (!manifest.empty()) MUST(writer.append_bytes("manifest.json", 0, manifest));
  MUST(writer.finish());
  return sink.take();
}

// The manifest our writer gives `files` (path, content) of a `kind` source,
// every file stamped `mtime`.
inline Manifest manifest_of(const std::vector<std::pair<std::string, std::string>>& files, std::string_view id,
                            StoredKind<SourceKind> kind = SourceKind::Sftp, std::uint64_t mtime = 1700000000) {
  Manifest m;
  m.id = id;
  m.profile_id = "profile";
  m.created_at = 1700000001;
  m.source_kind = kind;
  m.consistency = "note";
  for (const auto& [path, data] : files) m.files.push_back(FileRecord{path, data.size(), sha256_hex(data), mtime});
  return m;
}

}  // namespace moor::snapshot::test

#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "moor-core/base/result.h"
#include "moor-core/platform/file_handle.h"
#include "moor-core/snapshot/archive_entries.h"
#include "moor-core/snapshot/byte_stream.h"

namespace moor::snapshot {

// The version line that opens every age file: 22 bytes with its line feed.
inline constexpr std::string_view kAgeHeaderLine = "age-encryption.org/v1\n";

// Which file an archive path named when it was opened, and as it was then:
// a later look tells whether it is still that file, unchanged (any write to
// it, even one that keeps its size and modification time, moves its ctime).
struct ArchiveFileStamp {
  std::filesystem::path path;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  friend bool operator==(const ArchiveFileStamp&, const ArchiveFileStamp&) = default;
};

// Whether every path still names its stamped file, unchanged (a link in its
// place does not count). Any thread.
[[nodiscard]] bool archive_files_unchanged(std::span<const ArchiveFileStamp> stamps);

// An archive file opened for one sequential read through an 8 KiB buffer.
// Owns the file. One thread at a time.
class ArchiveFileReader final : public ByteSource {
 public:
  ArchiveFileReader(platform::FileHandle file, ArchiveFileStamp stamp);
  ArchiveFileReader(const ArchiveFileReader&) = delete;
  ArchiveFileReader& operator=(const ArchiveFileReader&) = delete;

  Result<std::size_t> read(std::span<std::byte> buffer) override { return m_buffered.read(buffer); }
  // Moves the file position, never past the size at opening.
  Result<std::uint64_t> skip(std::uint64_t count) override { return m_buffered.skip(count); }
  // The file's size when it was opened.
  [[nodiscard]] std::uint64_t size() const { return m_stamp.size; }
  // The file as it was opened.
  [[nodiscard]] const ArchiveFileStamp& stamp() const { return m_stamp; }
  // The descriptor, for reads by offset (pread) beside the sequential read.
  [[nodiscard]] int fd() const { return m_file.fd(); }

 private:
  platform::FileHandle m_file;
  ArchiveFileStamp m_stamp;
  FdSource m_raw;
  BufferedSource m_buffered;
};

// Opens a regular archive file read-only: the path's own metadata (links not
// followed) and then the opened file's must both be those of a regular file,
// else "Choose a regular archive file" (the thread's language); a link, a
// folder or a special file is refused without being opened for reading.
// Failure: that text or the system error. Any thread.
Result<std::unique_ptr<ArchiveFileReader>> open_archive_reader(const std::filesystem::path& path);

// Reads up to 22 bytes from the start of a stream: true when they are the age
// header line. `peeked` receives the bytes read, which the caller replays.
Result<bool> peek_age_header(ByteSource& source, std::string& peeked);

// True when the file begins with the age header line. Failure: as
// open_archive_reader, or the read error.
Result<bool> archive_is_encrypted(const std::filesystem::path& path);

// True when the archive is encrypted, or plain with a first raw entry named
// "files/00-kubernetes-config.age": the backup service then asks for a
// password before a restore. Failure: as open_archive_reader, or a TAR read
// error of the first header.
Result<bool> archive_needs_password(const std::filesystem::path& path);

// Replays bytes already read, then reads the inner source. The inner source
// must outlive this one.
class PrefixedSource final : public ByteSource {
 public:
  PrefixedSource(std::string prefix, ByteSource& inner) : m_prefix(std::move(prefix)), m_inner(inner) {}
  Result<std::size_t> read(std::span<std::byte> buffer) override;
  // Passes over the rest of the prefix, then skips in the inner source.
  Result<std::uint64_t> skip(std::uint64_t count) override;

 private:
  std::string m_prefix;
  std::size_t m_used = 0;
  ByteSource& m_inner;
};

// A reader of exactly one member's data: the member's archive file opened
// read-only, positioned at the data offset, limited to the size. Only plain
// archives are read by offset: an encrypted archive file fails with "Archive
// members of encrypted archives cannot be read by offset". Failure: as
// open_archive_reader, or the system error. The reader owns its file.
Result<std::unique_ptr<ByteSource>> open_archive_member_reader(const ArchiveMember& member);

// Copies one member into `target` in pieces of at most 64 KiB, testing the
// thread's cancel token before each and hashing as it goes; then finishes the
// target (flush to disk, close). Ending before the size or another digest
// fails with "Referenced archive file failed integrity verification".
// Failure: also the errors of open_archive_member_reader, the target and the
// cancellation error. Calling thread only.
Result<void> copy_verified_archive_file(const ArchiveMember& member, RestoreFile& target);

}  // namespace moor::snapshot

/*
 * Opens archive files, tells encrypted from plain ones by their first 22 bytes, and copies single
 * members out by offset. Every open goes through open_regular_file, which yields the descriptor
 * and a stamp taken from that descriptor. Whole-archive reads go through ArchiveFileReader, with
 * PrefixedSource replaying bytes that were consumed by peeking. Member copies use pread at the
 * recorded offset and accept the data only if its digest matches.
 */
#include "moor-core/snapshot/archive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "moor-core/cancel/cancel_token.h"
#include "moor-core/crypto/sha256.h"
#include "moor-core/snapshot/tar_reader.h"
#include "moor-core/texts/archive_texts.h"

namespace moor::snapshot {
namespace {

constexpr std::size_t kPiece = 64 * 1024;
// A plain archive whose first entry has this name is treated as needing a password.
constexpr std::string_view kKubernetesConfigEntry = "files/00-kubernetes-config.age";

Error not_regular() { return Error(ErrorKind::InvalidInput, texts::kChooseRegularArchiveFile.str()); }

// One error for both data that ends early and data with another digest.
Error integrity_failure() {
  return Error(ErrorKind::InvalidData, "Referenced archive file failed integrity verification");
}

// Reads a member's bytes with pread from a plain archive file.
class MemberReader final : public ByteSource {
 public:
  MemberReader(platform::FileHandle file, std::uint64_t offset, std::uint64_t size)
      : m_file(std::move(file)), m_offset(offset), m_left(size) {}

  // Returns 0 once the member's size is used up, or earlier if the file ends first; the caller has
  // to tell the two apart by counting.
  Result<std::size_t> read(std::span<std::byte> buffer) override {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), m_left));
    if (want == 0) return std::size_t{0};
    for (;;) {
      const ssize_t got = ::pread(m_file.fd(), buffer.data(), want, static_cast<off_t>(m_offset));
      // A signal interrupted the call before any data was read, so the same offset is tried again.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return Error::from_errno(errno);
      m_offset += static_cast<std::uint64_t>(got);
      m_left -= static_cast<std::uint64_t>(got);
      return static_cast<std::size_t>(got);
    }
  }

 private:
  platform::FileHandle m_file;
  std::uint64_t m_offset;
  std::uint64_t m_left;
};

}  // namespace

// Relies on the order of the member declarations: m_raw borrows the descriptor of m_file and the
// size in m_stamp, and m_buffered refers to m_raw.
ArchiveFileReader::ArchiveFileReader(platform::FileHandle file, ArchiveFileStamp stamp)
    : m_file(std::move(file)), m_stamp(std::move(stamp)), m_raw(m_file.fd(), m_stamp.size), m_buffered(m_raw, 8192) {}

// Joins seconds and nanoseconds into one count, so 2 s and 5 ns become 2000000005.
static ArchiveFileStamp stamp_of(const std::filesystem::path& path, const struct stat& st) {
  return ArchiveFileStamp{path,
                          static_cast<std::uint64_t>(st.st_dev),
                          static_cast<std::uint64_t>(st.st_ino),
                          static_cast<std::uint64_t>(st.st_size),
                          st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
                          st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec};
}

// Stops at the first path that is gone, is no regular file or differs in any stamped field. An
// empty list counts as unchanged.
bool archive_files_unchanged(std::span<const ArchiveFileStamp> stamps) {
  for (const ArchiveFileStamp& stamp : stamps) {
    struct stat now {};
    if (::lstat(stamp.path.c_str(), &now) != 0 || !S_ISREG(now.st_mode)) return false;
    if (stamp_of(stamp.path, now) != stamp) return false;
  }
  return true;
}

// Opens a regular file read-only without following a link; its stamp.
static Result<std::pair<platform::FileHandle, ArchiveFileStamp>> open_regular_file(
    const std::filesystem::path& path) {
  struct stat before {};
  if (::lstat(path.c_str(), &before) != 0) return Error::from_errno(errno);
  if (!S_ISREG(before.st_mode)) return not_regular();
  // Non-blocking, so that a special file swapped in meanwhile cannot hang the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    // O_NOFOLLOW fails with ELOOP when the path has become a link since lstat; it gets the same
    // text as a link seen there.
    if (errno == ELOOP) return not_regular();
    return Error::from_errno(errno);
  }
  platform::FileHandle file(fd);
  // The path may name another file by now, so the type check and the stamp use the opened
  // descriptor.
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) return Error::from_errno(errno);
  if (!S_ISREG(opened.st_mode)) return not_regular();
  // Clears O_NONBLOCK, which was needed only for the open. The access mode and close-on-exec are
  // not affected by F_SETFL.
  if (::fcntl(fd, F_SETFL, 0) != 0) return Error::from_errno(errno);
  return std::pair{std::move(file), stamp_of(path, opened)};
}

Result<std::unique_ptr<ArchiveFileReader>> open_archive_reader(const std::filesystem::path& path) {
  auto [file, stamp] = TRY(open_regular_file(path));
  return std::make_unique<ArchiveFileReader>(std::move(file), std::move(stamp));
}

Result<bool> peek_age_header(ByteSource& source, std::string& peeked) {
  peeked.assign(kAgeHeaderLine.size(), '\0');
  const std::size_t got =
      TRY(read_full(source, std::as_writable_bytes(std::span<char>(peeked.data(), peeked.size()))));
  // A stream shorter than 22 bytes leaves just what was read, so the comparison fails and the
  // caller can replay exactly those bytes.
  peeked.resize(got);
  return peeked == kAgeHeaderLine;
}

Result<bool> archive_is_encrypted(const std::filesystem::path& path) {
  auto reader = TRY(open_archive_reader(path));
  std::string peeked;
  return peek_age_header(*reader, peeked);
}

Result<bool> archive_needs_password(const std::filesystem::path& path) {
  auto reader = TRY(open_archive_reader(path));
  std::string peeked;
  if (TRY(peek_age_header(*reader, peeked))) return true;
  // The peek consumed the start of the first TAR header, so it is put back in front of the rest.
  PrefixedSource stream(std::move(peeked), *reader);
  const auto first = TRY(first_raw_entry_name(stream));
  return first && *first == kKubernetesConfigEntry;
}

Result<std::size_t> PrefixedSource::read(std::span<std::byte> buffer) {
  // May return fewer bytes than asked for at the end of the prefix; the next call goes on with the
  // inner source.
  if (m_used < m_prefix.size()) {
    const std::size_t n = std::min(buffer.size(), m_prefix.size() - m_used);
    std::memcpy(buffer.data(), m_prefix.data() + m_used, n);
    m_used += n;
    return n;
  }
  return m_inner.read(buffer);
}

// With 22 prefix bytes left, skipping 100 drops those 22 and skips 78 in the inner source.
Result<std::uint64_t> PrefixedSource::skip(std::uint64_t count) {
  const std::uint64_t replayed = std::min<std::uint64_t>(count, m_prefix.size() - m_used);
  m_used += static_cast<std::size_t>(replayed);
  if (replayed == count) return count;
  return replayed + TRY(m_inner.skip(count - replayed));
}

Result<std::unique_ptr<ByteSource>> open_archive_member_reader(const ArchiveMember& member) {
  if (!member.archive) return Error(ErrorKind::InvalidInput, "The archive member names no archive file");
  auto [file, stamp] = TRY(open_regular_file(*member.archive));
  std::string head(kAgeHeaderLine.size(), '\0');
  // Reads by offset, so the file position does not move. The age line is looked for because the
  // recorded offsets count decrypted bytes and would point at the wrong place in an encrypted
  // file.
  const ssize_t got = ::pread(file.fd(), head.data(), head.size(), 0);
  if (got < 0) return Error::from_errno(errno);
  if (static_cast<std::size_t>(got) == head.size() && head == kAgeHeaderLine) {
    return Error(ErrorKind::InvalidInput, "Archive members of encrypted archives cannot be read by offset");
  }
  (void)stamp;
  return std::unique_ptr<ByteSource>(
      std::make_unique<MemberReader>(std::move(file), member.data_offset, member.size));
}

Result<void> copy_verified_archive_file(const ArchiveMember& member, RestoreFile& target) {
  auto source = TRY(open_archive_member_reader(member));
  std::vector<std::byte> buffer(kPiece);
  crypto::Sha256 digest;
  std::uint64_t done = 0;
  // An empty member skips the loop, but its digest is still compared and the target still
  // finished.
  while (done < member.size) {
    TRY(check_cancelled());
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(member.size - done, kPiece));
    const std::size_t got = TRY(source->read(std::span(buffer).first(want)));
    if (got == 0) return integrity_failure();
    const auto piece = std::span<const std::byte>(buffer).first(got);
    digest.update(as_text(piece));
    TRY(target.write(piece));
    done += got;
  }
  // The target already holds the data at this point. On a mismatch it is left unfinished, and
  // discarding it is up to the caller.
  if (digest.finish_hex() != member.sha256) return integrity_failure();
  return target.finish();
}

}  // namespace moor::snapshot

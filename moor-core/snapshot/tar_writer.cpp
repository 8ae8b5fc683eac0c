#include "moor-core/snapshot/tar_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>
#include <vector>

#include "moor-core/base/utf8.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/crypto/sha256.h"
#include "moor-core/texts/archive_texts.h"

namespace moor::snapshot {
namespace {

constexpr std::size_t kPiece = 64 * 1024;
// The sink sees writes of this size: one system call per MiB, however small
// the files.
constexpr std::size_t kBlockSize = 1024 * 1024;
// One thread hashes about as fast as the writer reads and writes; a few keep
// up with it also on a busy machine, more would only sit waiting for blocks.
constexpr std::size_t kMaxDigestThreads = 4;
// The longest name of one file or folder that this system's file systems
// hold (NAME_MAX), in bytes.
constexpr std::size_t kMaxNameBytes = 255;

bool has_name_longer_than_this_system_holds(std::string_view archive_path) {
  std::size_t start = 0;
  while (start <= archive_path.size()) {
    std::size_t end = archive_path.find('/', start);
    if (end == std::string_view::npos) end = archive_path.size();
    if (end - start > kMaxNameBytes) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::string file_entry_name(std::string_view archive_path) {
  std::string name = "files/";
  name += archive_path;
  return name;
}

Result<TarBlock> make_tar_file_header(std::uint64_t size, std::uint64_t mtime, std::string_view archive_path,
                                      WrittenPaths& written) {
  // A server may hold a longer name (one that counts UTF-16 units, say) and
  // the archive could keep it, but the whole restore would then fail on it
  // here: the backup says so now, naming the file, instead.
  if (has_name_longer_than_this_system_holds(archive_path)) {
    return Error::format(ErrorKind::InvalidInput, texts::kFileNameTooLongToRestoreHere, {std::string(archive_path)});
  }
  if (!written.add(archive_path)) {
    return Error(ErrorKind::InvalidInput, "Duplicate filename: " + shown_name(archive_path));
  }
  return make_file_header(file_entry_name(archive_path), size, mtime);
}

struct TarWriter::Block {
  std::unique_ptr<std::byte[]> owned;  // null in a block of the spare room
  std::byte* data = nullptr;
  std::size_t used = 0;
  std::vector<DigestPiece> pieces;  // entry data in this block, for the digest threads
  std::uint64_t ticket = 0;         // the digest threads' number of its last hand-over
};

TarWriter::TarWriter(ByteSink& sink, Checkpoint checkpoint, DigestTiming timing, std::size_t blocks,
                     std::size_t spare_bytes)
    : m_sink(sink),
      m_checkpoint(std::move(checkpoint)),
      m_own_blocks(timing == DigestTiming::Background ? std::max<std::size_t>(blocks, 1) : 1) {
  m_blocks.resize(m_own_blocks);
  for (Block& block : m_blocks) {
    block.owned = std::make_unique_for_overwrite<std::byte[]>(kBlockSize);
    block.data = block.owned.get();
  }
  if (spare_bytes > 0) {
    m_spare = std::make_unique_for_overwrite<std::byte[]>(spare_bytes);
    m_spare_bytes = spare_bytes;
  }
  if (!m_checkpoint) {
    m_checkpoint = []() -> Result<void> {
      if (current_token_is_cancelled()) return cancelled_io_error();
      return ok();
    };
  }
  if (timing == DigestTiming::Background) {
    m_digests = std::make_unique<DigestThreads>(
        std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxDigestThreads));
  }
  give_back_spare_room();
}

TarWriter::~TarWriter() = default;

Result<void> TarWriter::check_usable() const {
  if (m_broken) return *m_broken;
  if (m_finished) return Error(ErrorKind::InvalidInput, "The archive is already finished");
  return ok();
}

Result<void> TarWriter::flush_block() {
  Block& block = m_blocks[m_current];
  const std::span<const std::byte> held(block.data, block.used);
  if (block.used > 0) TRY(m_sink.write(held));
  if (m_digests && !block.pieces.empty()) block.ticket = m_digests->submit(held, block.pieces);
  block.used = 0;
  block.pieces.clear();
  m_current = (m_current + 1) % m_blocks.size();
  if (m_digests) m_digests->wait_hashed(m_blocks[m_current].ticket);
  return ok();
}

void TarWriter::add_piece(std::size_t offset, std::size_t size, bool ends_entry) {
  std::vector<DigestPiece>& pieces = m_blocks[m_current].pieces;
  // Runs of one entry that follow each other in the block are one piece.
  if (!pieces.empty() && !pieces.back().ends_entry && pieces.back().offset + pieces.back().size == offset) {
    pieces.back().size += size;
    pieces.back().ends_entry = ends_entry;
    return;
  }
  pieces.push_back(DigestPiece{offset, size, ends_entry});
}

Result<void> TarWriter::write(std::span<const std::byte> data) {
  while (!data.empty()) {
    Block& block = m_blocks[m_current];
    const std::size_t n = std::min(data.size(), kBlockSize - block.used);
    std::memcpy(block.data + block.used, data.data(), n);
    block.used += n;
    m_position += n;
    data = data.subspan(n);
    if (block.used == kBlockSize) TRY(flush_block());
  }
  return ok();
}

Result<void> TarWriter::write_zeros(std::size_t count) {
  static constexpr std::array<std::byte, kTarBlockSize> kZeros{};
  while (count > 0) {
    const std::size_t n = std::min(count, kZeros.size());
    TRY(write(std::span(kZeros).first(n)));
    count -= n;
  }
  return ok();
}

Result<AppendedEntry> TarWriter::append(std::string_view name, const TarBlock& header, std::uint64_t size,
                                        ByteSource& source, const Error& short_source_error,
                                        const DataObserver& observer, DataDigest digest) {
  TRY(check_usable());
  auto result = append_unchecked(name, header, size, source, short_source_error, observer, digest);
  if (!result) m_broken = result.error();
  return result;
}

Result<AppendedEntry> TarWriter::append_unchecked(std::string_view name, const TarBlock& header, std::uint64_t size,
                                                  ByteSource& source, const Error& short_source_error,
                                                  const DataObserver& observer, DataDigest digest) {
  if (tar_needs_long_name(name)) {
    TRY(write(make_long_name_header(name.size())));
    TRY(write(as_bytes(name)));
    TRY(write_zeros(1 + tar_padding(name.size() + 1)));
  }
  TRY(write(header));
  AppendedEntry entry{{}, m_position};
  const bool inline_hash = digest == DataDigest::ComputeNow || (digest == DataDigest::Compute && !m_digests);
  const bool hashed = digest == DataDigest::Compute && m_digests;  // by the digest threads
  if (hashed && size == 0) add_piece(m_blocks[m_current].used, 0, true);
  std::uint64_t done = 0;
  while (done < size) {
    TRY(run_checkpoint(m_checkpoint));
    Block& block = m_blocks[m_current];
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>({size - done, kPiece, kBlockSize - block.used}));
    const std::span<std::byte> space(block.data + block.used, want);
    const std::size_t got = TRY(source.read(space));
    if (got == 0) return short_source_error;
    const auto piece = std::span<const std::byte>(space).first(got);
    done += got;
    if (inline_hash) m_inline_hasher.update(as_text(piece));
    if (hashed) add_piece(block.used, got, done == size);
    block.used += got;
    m_position += got;
    if (block.used == kBlockSize) TRY(flush_block());
    if (observer) observer(done);
  }
  TRY(write_zeros(tar_padding(size)));
  if (inline_hash) entry.sha256 = m_inline_hasher.finish_hex();
  return entry;
}

Result<AppendedEntry> TarWriter::append_bytes(std::string_view name, std::uint64_t mtime, std::string_view data) {
  MemorySource source(data);
  return append(name, make_file_header(name, data.size(), mtime), data.size(), source,
                Error(ErrorKind::UnexpectedEof, "Entry data ended early"));
}

Result<void> TarWriter::rollback(std::uint64_t position) {
  TRY(check_usable());
  Block& block = m_blocks[m_current];
  const std::uint64_t block_start = m_position - block.used;
  if (position > m_position) return Error(ErrorKind::InvalidInput, "The archive cannot roll forward");
  if (position >= block_start) {
    block.used = static_cast<std::size_t>(position - block_start);
    // An entry taken back has its header past `position`, so its data starts
    // strictly after it. An empty entry kept just before `position` has its
    // (empty) piece exactly there: it stays, or every later digest would go
    // to the record one place off.
    std::erase_if(block.pieces, [&](const DigestPiece& piece) { return piece.offset > block.used; });
    m_position = position;
    return ok();
  }
  // Only the entries taken back lie past the block's start: its bytes go too.
  if (auto cut = m_sink.truncate(position); !cut) {
    m_broken = cut.error();
    return cut;
  }
  block.used = 0;
  block.pieces.clear();
  m_position = position;
  return ok();
}

Result<std::span<std::byte>> TarWriter::take_spare_room(std::size_t bytes) {
  TRY(check_usable());
  if (!m_spare) {
    m_spare = std::make_unique_for_overwrite<std::byte[]>(bytes);
    m_spare_bytes = bytes;
  }
  if (bytes > m_spare_bytes) return Error(ErrorKind::InvalidInput, "The writer's spare room is smaller");
  if (m_blocks.size() > m_own_blocks) {
    // What a block of the room holds goes on, so that the next bytes go to
    // an own block; then the digest threads finish with the room.
    while (m_current >= m_own_blocks) {
      if (auto flushed = flush_block(); !flushed) {
        m_broken = flushed.error();
        return flushed.error();
      }
    }
    for (std::size_t i = m_own_blocks; i < m_blocks.size(); ++i) m_digests->wait_hashed(m_blocks[i].ticket);
    m_blocks.resize(m_own_blocks);
  }
  return std::span<std::byte>(m_spare.get(), bytes);
}

void TarWriter::give_back_spare_room() {
  if (!m_digests || m_blocks.size() > m_own_blocks) return;
  for (std::size_t at = 0; at + kBlockSize <= m_spare_bytes; at += kBlockSize) {
    Block& block = m_blocks.emplace_back();
    block.data = m_spare.get() + at;
  }
}

Result<void> TarWriter::flush() {
  TRY(check_usable());
  auto flushed = flush_block();
  if (!flushed) m_broken = flushed.error();
  return flushed;
}

Result<std::vector<crypto::Sha256Digest>> TarWriter::take_digests() {
  TRY(check_usable());
  if (!m_digests) return std::vector<crypto::Sha256Digest>{};
  TRY(flush());
  return m_digests->take_digests();
}

Result<void> TarWriter::finish() {
  TRY(check_usable());
  auto result = write_zeros(2 * kTarBlockSize);
  if (result) result = flush_block();
  if (!result) {
    m_broken = result.error();
    return result;
  }
  m_finished = true;
  return ok();
}

}  // namespace moor::snapshot

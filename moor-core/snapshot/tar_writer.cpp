#include "moor-core/snapshot/tar_writer.h"

#include <algorithm>
#include <array>
#include <vector>

#include "moor-core/cancel/cancel_token.h"
#include "moor-core/crypto/sha256.h"

namespace moor::snapshot {
namespace {

constexpr std::size_t kPiece = 64 * 1024;

}  // namespace

std::string file_entry_name(std::string_view archive_path) {
  std::string name = "files/";
  name += archive_path;
  return name;
}

Result<TarBlock> make_tar_file_header(std::uint64_t size, std::uint64_t mtime,
                                      std::string_view archive_path, WrittenPaths& written) {
  if (!written.emplace(archive_path).second) {
    return Error(ErrorKind::InvalidInput, "Duplicate filename: " + std::string(archive_path));
  }
  return make_file_header(file_entry_name(archive_path), size, mtime);
}

TarWriter::TarWriter(ByteSink& sink, Checkpoint checkpoint)
    : m_sink(sink), m_checkpoint(std::move(checkpoint)) {
  if (!m_checkpoint) {
    m_checkpoint = []() -> Result<void> {
      if (current_token_is_cancelled()) return cancelled_io_error();
      return ok();
    };
  }
}

Result<void> TarWriter::check_usable() const {
  if (m_broken) return *m_broken;
  if (m_finished) return Error(ErrorKind::InvalidInput, "The archive is already finished");
  return ok();
}

Result<void> TarWriter::write(std::span<const std::byte> data) {
  TRY(m_sink.write(data));
  m_position += data.size();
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

Result<AppendedEntry> TarWriter::append(std::string_view name, const TarBlock& header,
                                        std::uint64_t size, ByteSource& source,
                                        const Error& short_source_error,
                                        const DataObserver& observer, DataDigest digest) {
  TRY(check_usable());
  auto result = append_unchecked(name, header, size, source, short_source_error, observer, digest);
  if (!result) m_broken = result.error();
  return result;
}

Result<AppendedEntry> TarWriter::append_unchecked(std::string_view name, const TarBlock& header,
                                                  std::uint64_t size, ByteSource& source,
                                                  const Error& short_source_error,
                                                  const DataObserver& observer, DataDigest digest) {
  if (tar_needs_long_name(name)) {
    TRY(write(make_long_name_header(name.size())));
    TRY(write(as_bytes(name)));
    TRY(write_zeros(1 + tar_padding(name.size() + 1)));
  }
  TRY(write(header));
  AppendedEntry entry{{}, m_position};
  crypto::Sha256 hasher;
  std::vector<std::byte> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, kPiece)));
  std::uint64_t done = 0;
  while (done < size) {
    TRY(run_checkpoint(m_checkpoint));
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, kPiece));
    const std::size_t got = TRY(source.read(std::span(buffer).first(want)));
    if (got == 0) return short_source_error;
    const auto piece = std::span<const std::byte>(buffer).first(got);
    if (digest == DataDigest::Compute) hasher.update(as_text(piece));
    TRY(write(piece));
    done += got;
    if (observer) observer(done);
  }
  TRY(write_zeros(tar_padding(size)));
  if (digest == DataDigest::Compute) entry.sha256 = hasher.finish_hex();
  return entry;
}

Result<AppendedEntry> TarWriter::append_bytes(std::string_view name, std::uint64_t mtime,
                                              std::string_view data) {
  MemorySource source(data);
  return append(name, make_file_header(name, data.size(), mtime), data.size(), source,
                Error(ErrorKind::UnexpectedEof, "Entry data ended early"));
}

Result<void> TarWriter::finish() {
  TRY(check_usable());
  auto result = write_zeros(2 * kTarBlockSize);
  if (!result) {
    m_broken = result.error();
    return result;
  }
  m_finished = true;
  return ok();
}

}  // namespace moor::snapshot

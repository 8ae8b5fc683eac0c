#include "moor-core/snapshot/inheritance_window.h"

#include <algorithm>
#include <array>
#include <thread>

#include "moor-core/crypto/encoding.h"
#include "moor-core/snapshot/snapshot_batches.h"

namespace moor::snapshot {
namespace {

// What one read into the window asks of a file at most, as the writer's.
constexpr std::size_t kPiece = 64 * 1024;
constexpr std::size_t kMaxThreads = 16;

// The data of a waiting file, read back out of the ring (it may wrap).
class RingSource final : public ByteSource {
 public:
  RingSource(std::span<const std::byte> ring, std::size_t offset, std::uint64_t size)
      : m_ring(ring), m_offset(offset), m_left(size) {}
  Result<std::size_t> read(std::span<std::byte> buffer) override {
    const auto n =
        static_cast<std::size_t>(std::min<std::uint64_t>({buffer.size(), m_left, m_ring.size() - m_offset}));
    std::copy_n(m_ring.begin() + static_cast<std::ptrdiff_t>(m_offset), n, buffer.begin());
    m_offset = (m_offset + n) % m_ring.size();
    m_left -= n;
    return n;
  }

 private:
  std::span<const std::byte> m_ring;
  std::size_t m_offset;
  std::uint64_t m_left;
};

}  // namespace

InheritanceWindow::InheritanceWindow(TarWriter& writer, Inheritance& inheritance, std::vector<FileRecord>& records,
                                     Checkpoint checkpoint, std::size_t bytes, std::size_t threads)
    : m_writer(writer),
      m_inheritance(inheritance),
      m_records(records),
      m_checkpoint(std::move(checkpoint)),
      m_capacity(std::max<std::size_t>(bytes, 1)),
      m_threads(threads > 0 ? threads
                            : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxThreads)) {}

InheritanceWindow::~InheritanceWindow() = default;

Result<void> InheritanceWindow::add(const std::string& path, std::size_t record, const TarBlock& header,
                                    const ArchiveMember& candidate, std::uint64_t size, ByteSource& data,
                                    const Error& short_source) {
  if (size > m_capacity) return Error(ErrorKind::InvalidInput, "The file does not fit the window: " + path);
  while (m_capacity - m_used < size) TRY(decide_oldest());
  if (!m_ring) {
    m_ring = std::make_unique_for_overwrite<std::byte[]>(m_capacity);
    m_digests = std::make_unique<DigestThreads>(m_threads);
  }
  const std::size_t offset = m_tail;
  if (auto read = read_into(offset, size, data, short_source); !read) return copy_error(read.error(), path);
  const auto length = static_cast<std::size_t>(size);
  // One entry of one or two pieces (where the data wraps around the ring).
  std::array<DigestPiece, 2> pieces{};
  const std::size_t first = std::min(length, m_capacity - offset);
  pieces[0] = DigestPiece{offset, first, first == length};
  const std::size_t count = first == length ? 1 : 2;
  if (count == 2) pieces[1] = DigestPiece{0, length - first, true};
  const std::uint64_t ticket = m_digests->submit(std::span(m_ring.get(), m_capacity), std::span(pieces).first(count));
  m_tail = (offset + length) % m_capacity;
  m_used += length;
  m_waiting.push_back(Waiting{path, record, header, &candidate, size, offset, ticket});
  return ok();
}

Result<void> InheritanceWindow::read_into(std::size_t offset, std::uint64_t size, ByteSource& data,
                                          const Error& short_source) {
  std::uint64_t done = 0;
  while (done < size) {
    if (m_checkpoint) TRY(run_checkpoint(m_checkpoint));
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>({size - done, kPiece, m_capacity - offset}));
    const std::size_t got = TRY(data.read(std::span(m_ring.get() + offset, want)));
    if (got == 0) return short_source;
    done += got;
    offset = (offset + got) % m_capacity;
  }
  return ok();
}

Result<void> InheritanceWindow::decide_oldest() {
  Waiting& file = m_waiting.front();
  std::string digest = crypto::hex_encode(m_digests->take_digest(file.ticket));
  if (Inheritance::same_data(*file.candidate, digest)) {
    m_inheritance.inherit(file.path, file.size);
  } else {
    // Hashed already: the writer only copies it.
    RingSource data(std::span(m_ring.get(), m_capacity), file.offset, file.size);
    auto appended = m_writer.append(file_entry_name(file.path), file.header, file.size, data,
                                    source_shrank_error(file.path), {}, DataDigest::Skip);
    if (!appended) return copy_error(appended.error(), file.path);
  }
  m_unfilled.emplace_back(file.record, std::move(digest));
  m_used -= static_cast<std::size_t>(file.size);
  m_waiting.pop_front();
  if (m_waiting.empty()) m_tail = 0;  // the next file starts whole at the ring's start
  fill_records();
  return ok();
}

void InheritanceWindow::fill_records() {
  while (!m_unfilled.empty() && m_unfilled.front().first < m_records.size()) {
    m_records[m_unfilled.front().first].sha256 = std::move(m_unfilled.front().second);
    m_unfilled.pop_front();
  }
}

Result<void> InheritanceWindow::settle() {
  while (!m_waiting.empty()) TRY(decide_oldest());
  fill_records();
  return ok();
}

}  // namespace moor::snapshot

// Moves 1 GiB through one batch of 16 lanes (64 MiB per file) with fake
// sources and a consumer that reads like the archive writer, and compares it
// with a plain single-threaded copy of the same bytes in 64 KiB pieces.
// Reported: bytes_per_second (GB/s) and vs_plain_copy (batch time / plain
// copy time; 1.0 would be no overhead).

#include <array>
#include <chrono>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "moor-core/parallel/lane_batch.h"

namespace moor {
namespace {

constexpr std::size_t kLanes = 16;
constexpr std::uint64_t kTotalBytes = std::uint64_t{1} << 30;
constexpr std::uint64_t kFileBytes = kTotalBytes / kLanes;
constexpr std::size_t kPiece = kLaneChunkMax;

const std::vector<std::byte>& pattern() {
  static const std::vector<std::byte> bytes = [] {
    std::vector<std::byte> b(std::size_t{1} << 20);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::byte>(i * 131 + 7);
    return b;
  }();
  return bytes;
}

// What a lane download does with the network taken away: metadata, the
// content in 64 KiB pieces, the digest.
Result<void> fake_download(LaneStreamWriter& writer) {
  TRY(send_lane_chunk(writer, LaneMetadata{1'700'000'000}));
  const std::vector<std::byte>& source = pattern();
  for (std::uint64_t sent = 0; sent < kFileBytes; sent += source.size()) {
    TRY(write_lane_stream(writer, source));
  }
  return send_lane_chunk(writer, LaneDigest{"0"});
}

Result<std::uint64_t> consume(const BatchRecord& record, LaneStreamReader& reader) {
  TRY(read_lane_metadata(reader));
  static thread_local std::array<std::byte, kPiece> buffer;
  std::uint64_t done = 0;
  while (done < record.size) {
    const std::size_t n = TRY(read_lane_stream(reader, buffer));
    if (n == 0) return Error("short stream");
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
    done += n;
  }
  TRY(finish_lane_stream(reader));
  return done;
}

double plain_copy_seconds() {
  std::vector<std::byte> destination(kPiece);
  const std::vector<std::byte>& source = pattern();
  const auto start = std::chrono::steady_clock::now();
  for (std::uint64_t done = 0; done < kTotalBytes; done += kPiece) {
    std::memcpy(destination.data(), source.data() + done % source.size(), kPiece);
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PlainCopy1GiB(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(plain_copy_seconds());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotalBytes));
}

void BM_LaneBatch16x64MiB(benchmark::State& state) {
  std::vector<BatchRecord> records(kLanes);
  for (std::size_t i = 0; i < kLanes; ++i) {
    records[i].archive_path = "files/f" + std::to_string(i);
    records[i].size = kFileBytes;
  }
  const LaneBatchFiles files{records, 1, kLanes};
  const LaneDownload download = [](std::size_t, LaneStreamWriter& writer) { return fake_download(writer); };
  double batch_seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Result<std::vector<std::uint64_t>> r = run_lane_batch(kLanes, files, download, consume);
    batch_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!r) {
      state.SkipWithError(r.error().text().c_str());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotalBytes));
  state.counters["vs_plain_copy"] = (batch_seconds / static_cast<double>(state.iterations())) / plain_copy_seconds();
}

BENCHMARK(BM_PlainCopy1GiB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LaneBatch16x64MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace moor

BENCHMARK_MAIN();

// Reading and writing a 16 MiB manifest-sized document (a long list of file
// records with texts, sizes, digests and times), in MB/s.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "moor-core/json/record.h"

namespace {

using namespace moor::json;

struct FileEntry {
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;
  std::uint64_t modified = 0;
  static constexpr auto json_record() {
    return record<FileEntry>("FileRecord", field("path", &FileEntry::path), field("size", &FileEntry::size),
                             field("sha256", &FileEntry::sha256), field("modified", &FileEntry::modified));
  }
};

struct BigManifest {
  std::uint32_t format = 0;
  moor::Uuid id;
  std::string profile_id;
  std::uint64_t created_at = 0;
  std::string source_kind;
  std::vector<FileEntry> files;
  // Stays unset in the generated document, so the benchmarks cover only the absent case of an
  // optional.
  std::optional<std::string> base_id;
  static constexpr auto json_record() {
    return record<BigManifest>("Manifest", field("format", &BigManifest::format), field("id", &BigManifest::id),
                               field("profile_id", &BigManifest::profile_id),
                               field("created_at", &BigManifest::created_at),
                               field("source_kind", &BigManifest::source_kind), field("files", &BigManifest::files),
                               field("base_id", &BigManifest::base_id).omit_if_absent());
  }
};

// Built on the first call and kept in a function-local static, so the benchmarks share one
// document. Each benchmark first calls this ahead of its timed loop, which keeps the building out
// of the measured time.
const std::string& manifest_document() {
  static const std::string doc = [] {
    BigManifest m;
    m.format = 1;
    m.id = moor::Uuid::random();
    m.profile_id = "profile";
    m.created_at = 1700000000;
    m.source_kind = "sftp";
    std::size_t total = 0;
    // total estimates the written size: the path, the digest and 70 bytes for keys, numbers and
    // punctuation. The loop ends once that reaches 16 MiB (16 * 1048576 = 16777216).
    for (std::uint64_t i = 0; total < 16u << 20; ++i) {
      FileEntry f;
      // The quotes must be escaped when written, so reading a path back takes the copying route of
      // Reader::parse_str. The two-byte é puts non-ASCII bytes into the UTF-8 check.
      f.path = fmt::format("site/www/assets/images/gallery-{}/photo \"{}\" caf\xc3\xa9.jpg", i % 97, i);
      f.size = i * 7919;
      // The product wraps modulo 2^64 and is zero-padded to 64 hex digits, the length of a SHA-256
      // text; only the last 16 digits vary.
      f.sha256 = fmt::format("{:064x}", i * 0x9E3779B97F4A7C15ULL);
      f.modified = 1600000000 + i;
      total += f.path.size() + f.sha256.size() + 70;
      m.files.push_back(std::move(f));
    }
    return MUST(encode(m));
  }();
  return doc;
}

void BM_ReadManifest(benchmark::State& state) {
  const std::string& doc = manifest_document();
  for (auto _ : state) {
    auto m = decode<BigManifest>(doc);
    if (!m) state.SkipWithError(m.error().text().c_str());
    benchmark::DoNotOptimize(m);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ReadManifest)->Unit(benchmark::kMillisecond);

void BM_WriteManifest(benchmark::State& state) {
  // The record to write comes from reading the shared document, outside the timed loop.
  const BigManifest m = MUST(decode<BigManifest>(manifest_document()));
  for (auto _ : state) {
    auto out = encode(m);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * manifest_document().size()));
}
BENCHMARK(BM_WriteManifest)->Unit(benchmark::kMillisecond);

// Reads the same bytes as BM_ReadManifest, but into a generic Value, so the two rates can be
// compared.
void BM_ReadFreeValue(benchmark::State& state) {
  const std::string& doc = manifest_document();
  for (auto _ : state) {
    auto v = parse_value(doc);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ReadFreeValue)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

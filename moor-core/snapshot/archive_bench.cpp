// Archives a generated tree (10 000 files, 1 GiB of random data) and, in the
// same run, times GNU `tar -cf` and `sha256sum` on the same tree (warm page
// cache for all). Reported:
//   archive: our TAR writing of the listed folder, hashing every byte once;
//            vs_tar = our time / `tar -cf` time (aim: at most 1.3).
//   verify:  check_snapshot_archive over the finished archive (every entry
//            hashed and matched with the manifest); vs_sha256sum = our time /
//            `sha256sum` over the tree's files.
//   assemble: the whole assembly (listing, writing, flush to disk, verify),
//            for reference.
//   incremental: the whole snapshot step on a full base of the tree after 1%
//            of its files (100) got new content, beside the full step on the
//            unchanged tree: time and bytes of each (runs last: it changes
//            the tree).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "moor-core/crypto/random.h"
#include "moor-core/json/uuid.h"
#include "moor-core/snapshot/archive_assembly.h"
#include "moor-core/snapshot/archive_reader.h"
#include "moor-core/snapshot/checked_file_sink.h"
#include "moor-core/snapshot/incremental/snapshot_step.h"
#include "moor-core/snapshot/local_folder_source.h"
#include "moor-core/snapshot/snapshot_batches.h"
#include "moor-core/testing/run_process.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::snapshot {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFiles = 10000;
constexpr std::uint64_t kTotal = std::uint64_t{1} << 30;
constexpr const char* kId = "0b6c7a52-3f1e-4d8a-9c2b-5e7f1a0d4c36";

struct Tree {
  moor::testing::TempDir dir{"moor-archive-bench-"};
  fs::path root = dir / "tree";
  fs::path out = dir / "out";
  double tar_seconds = 0;
  double sha_seconds = 0;

  Tree() {
    std::vector<std::uint8_t> block(kTotal / kFiles);
    for (std::size_t i = 0; i < kFiles; ++i) {
      MUST(crypto::random_bytes(block));
      const fs::path path = root / ("d" + std::to_string(i % 100)) / ("file-" + std::to_string(i) + ".bin");
      moor::testing::write_file(path, std::string_view(reinterpret_cast<const char*>(block.data()), block.size()));
    }
    fs::create_directories(out);
  }
};

Tree& tree() {
  static Tree t;
  return t;
}

double seconds_of(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void clear_out() {
  fs::remove_all(tree().out);
  fs::create_directories(tree().out);
}

void run_tool(const std::string& command) {
  const auto result = moor::testing::run_process({"/bin/sh", "-c", command});
  if (result.exit_status != 0) std::fprintf(stderr, "%s failed: %s\n", command.c_str(), result.err.c_str());
}

void BM_TarCf(benchmark::State& state) {
  for (auto _ : state) {
    clear_out();
    const double s = seconds_of([] {
      run_tool("tar -cf '" + (tree().out / "gnu.tar").string() + "' -C '" + tree().root.string() + "' .");
    });
    tree().tar_seconds = s;
    state.SetIterationTime(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
}

void BM_Sha256sum(benchmark::State& state) {
  for (auto _ : state) {
    const double s = seconds_of([] {
      run_tool("cd '" + tree().root.string() + "' && find . -type f -print0 | xargs -0 sha256sum > /dev/null");
    });
    tree().sha_seconds = s;
    state.SetIterationTime(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
}

// Our writing alone: what `tar -cf` does, plus the SHA-256 of every file.
void BM_OursArchive(benchmark::State& state) {
  for (auto _ : state) {
    clear_out();
    const double s = seconds_of([] {
      LocalFolderSource source(tree().root);
      SourceListing listing = MUST(source.list_source_files([](std::uint64_t) {}));
      auto staged = MUST(storage::StagedFile::create(tree().out / "ours.tar", ".bench-"));
      CheckedFileSink sink(staged.writer());
      TarWriter writer(sink);
      WrittenPaths written;
      Manifest manifest;
      manifest.id = kId;
      for (std::size_t i = 0; i < listing.files.size(); ++i) {
        auto records = MUST(run_snapshot_batches(writer, source, written, DownloadLanes{},
                                                 std::span(listing.files).subspan(i, 1), i + 1, listing.files.size()));
        manifest.files.push_back(std::move(records.front()));
      }
      MUST(write_manifest_entry(writer, manifest));
      MUST(writer.finish());
      MUST(staged.commit(storage::Replace::Allow));
    });
    state.SetIterationTime(s);
    state.counters["vs_tar"] = tree().tar_seconds > 0 ? s / tree().tar_seconds : 0;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
}

void BM_OursAssembleAndVerify(benchmark::State& state) {
  double verify_seconds = 0;
  for (auto _ : state) {
    clear_out();
    LocalFolderSource source(tree().root);
    SnapshotProgress progress;
    std::optional<StagedArchive> staged;
    const double s = seconds_of([&] {
      staged.emplace(MUST(assemble_snapshot_archive(source, "bench", "local", tree().out, kId, false, progress)));
    });
    verify_seconds = seconds_of([&] { MUST(check_snapshot_archive(staged->file.staging_path(), nullptr, {})); });
    state.SetIterationTime(s);
    state.counters["assemble_s"] = s;
    state.counters["verify_s"] = verify_seconds;
    state.counters["verify_vs_sha256sum"] = tree().sha_seconds > 0 ? verify_seconds / tree().sha_seconds : 0;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
}

// The full step, then 1% of the files changed, then the incremental step.
void BM_OursIncremental(benchmark::State& state) {
  for (auto _ : state) {
    clear_out();
    LocalFolderSource source(tree().root);
    SnapshotProgress progress;
    std::optional<SnapshotArchive> full;
    const double full_seconds = seconds_of([&] {
      full.emplace(MUST(create_snapshot_archive(source, "bench", "local", tree().out, Uuid::random().to_string(),
                                                std::nullopt, progress)));
    });
    std::vector<std::uint8_t> block(kTotal / kFiles);
    for (std::size_t i = 0; i < kFiles; i += 100) {
      MUST(crypto::random_bytes(block));
      const fs::path path = tree().root / ("d" + std::to_string(i % 100)) / ("file-" + std::to_string(i) + ".bin");
      moor::testing::write_file(path, std::string_view(reinterpret_cast<const char*>(block.data()), block.size()));
    }
    std::optional<SnapshotArchive> incremental;
    const double incremental_seconds = seconds_of([&] {
      incremental.emplace(MUST(create_snapshot_archive(source, "bench", "local", tree().out,
                                                       Uuid::random().to_string(), full->manifest.id, progress)));
    });
    if (!incremental->manifest.base_id) std::fprintf(stderr, "the incremental archive was not kept\n");
    state.SetIterationTime(incremental_seconds);
    state.counters["full_s"] = full_seconds;
    state.counters["full_MiB"] = static_cast<double>(fs::file_size(full->path)) / (1 << 20);
    state.counters["incremental_s"] = incremental_seconds;
    state.counters["incremental_MiB"] = static_cast<double>(fs::file_size(incremental->path)) / (1 << 20);
  }
}

BENCHMARK(BM_TarCf)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256sum)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursArchive)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursAssembleAndVerify)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursIncremental)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace moor::snapshot

BENCHMARK_MAIN();

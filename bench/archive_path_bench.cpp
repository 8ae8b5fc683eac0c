// The archive path against its peers, whole job steps on generated trees
// (warm page cache for everyone):
//   full         create_snapshot_archive of a local folder (10,000 files,
//                1 GiB) against `tar -cf && sync` of the same tree;
//   verify       check_snapshot_archive of that archive against
//                `openssl sha256` of the archive file (one core);
//   incremental  the step with the full archive as base after 1% of the
//                files changed, against our own full step of the same tree;
//   incremental-new  the step on a base of 1,000 files of 100 KiB after
//                1 GiB of new files came (half in 16 MiB files, half in
//                128 KiB files) and 10% of the old ones were resized,
//                against our own full step of the grown tree;
//   small        100,000 files of 1-8 KiB against `tar -cf && sync`;
//   small-30k    30,000 files of 1-8 KiB, the same (the peak memory of a
//                job of many small files);
//   million      (only when asked for) the listing of 1,000,000 empty files
//                (refused past the archive's file limit; its peak memory
//                per entry listed until then).
// Every figure is the median of alternating runs of ours and the peer's, so
// that the load of a shared machine falls on both; the ratio is ours / the
// peer's from the same run. Each run of ours is a child process of its own,
// whose peak resident memory is reported.
//
// Environment: MOOR_BENCH_ROUNDS (default 3), MOOR_BENCH_SCALE (a factor on
// the data sizes and file counts, default 1), MOOR_BENCH_ONLY (a comma list
// of the names above; default all but million), TMPDIR (where the trees go).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "moor-core/json/uuid.h"
#include "moor-core/snapshot/archive_reader.h"
#include "moor-core/snapshot/incremental/snapshot_step.h"
#include "moor-core/snapshot/local_folder_source.h"
#include "moor-core/source/archive_check_table.h"
#include "moor-core/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using moor::snapshot::LocalFolderSource;

// The bench's data folder, removed on every way out of the bench itself.
fs::path g_work;
bool g_in_child = false;
// A count a child's work reports back beside its time (entries listed).
double g_child_count = 0;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  if (!g_in_child && !g_work.empty()) {
    std::error_code ignored;
    fs::remove_all(g_work, ignored);
  }
  std::exit(1);
}

struct Run {
  double seconds = 0;
  double peak_mib = 0;
  double count = 0;  // what the work set g_child_count to
};

double env_number(const char* name, double fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atof(value) : fallback;
}

bool wanted(const std::string& name) {
  const char* only = std::getenv("MOOR_BENCH_ONLY");
  if (only == nullptr || *only == '\0') return name != "million";
  const std::string list = "," + std::string(only) + ",";
  return list.find("," + name + ",") != std::string::npos;
}

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double peak_mib(const rusage& usage) { return static_cast<double>(usage.ru_maxrss) / 1024.0; }

// Runs `work` in a child process; its time as the child measured it and its
// peak resident memory. A failure of the work ends the whole bench.
Run in_child(const std::function<void()>& work) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid == 0) {
    g_in_child = true;
    ::close(pipe_fds[0]);
    const double start = now_seconds();
    work();
    const double report[2] = {now_seconds() - start, g_child_count};
    if (::write(pipe_fds[1], report, sizeof report) != sizeof report) ::_exit(2);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  Run run;
  double report[2] = {0, 0};
  const bool got = ::read(pipe_fds[0], report, sizeof report) == sizeof report;
  run.seconds = report[0];
  run.count = report[1];
  ::close(pipe_fds[0]);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("a run of ours failed");
  run.peak_mib = peak_mib(usage);
  return run;
}

// Runs a shell command line; its wall time and peak memory.
Run peer(const std::string& command) {
  const double start = now_seconds();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  Run run{now_seconds() - start, peak_mib(usage)};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("the peer failed: " + command);
  return run;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Alternates ours and the peer `rounds` times and prints the medians.
void compare(const std::string& name, const std::string& peer_name, int rounds, std::uint64_t files,
             const std::function<Run()>& ours, const std::function<Run()>& theirs) {
  std::vector<double> our_s, peer_s, ratios, our_mib, peer_mib;
  for (int i = 0; i < rounds; ++i) {
    const Run b = theirs();
    const Run a = ours();
    our_s.push_back(a.seconds);
    peer_s.push_back(b.seconds);
    ratios.push_back(a.seconds / b.seconds);
    our_mib.push_back(a.peak_mib);
    peer_mib.push_back(b.peak_mib);
  }
  // What a child holds before it does anything (the program, the libraries).
  static const double baseline = in_child([] {}).peak_mib;
  const double mib = median(our_mib);
  const double per_file = files > 0 ? std::max(0.0, mib - baseline) * 1048576.0 / static_cast<double>(files) : 0.0;
  std::printf(
      "%-15s ours %8.3f s  %-22s %8.3f s  ratio %5.2f (round medians %5.2f)  peak ours %7.1f MiB"
      " (%4.0f B/file)  peer %6.1f MiB\n",
      name.c_str(), median(our_s), peer_name.c_str(), median(peer_s), median(our_s) / median(peer_s), median(ratios),
      mib, per_file, median(peer_mib));
  std::fflush(stdout);
}

// A tree of `count` files with sizes from `size_of`, random content.
void make_tree(const fs::path& root, std::uint64_t count, const std::function<std::size_t(std::uint64_t)>& size_of) {
  std::mt19937_64 random(42);
  std::string data;
  for (std::uint64_t i = 0; i < count; ++i) {
    data.resize(size_of(i));
    for (char& c : data) c = static_cast<char>(random());
    moor::testing::write_file(root / ("d" + std::to_string(i % 100)) / ("file-" + std::to_string(i) + ".bin"), data);
  }
}

// Rewrites one file in a hundred with new content of the same size.
void change_one_percent(const fs::path& root, std::uint64_t count) {
  std::mt19937_64 random(7);
  for (std::uint64_t i = 0; i < count; i += 100) {
    const fs::path path = root / ("d" + std::to_string(i % 100)) / ("file-" + std::to_string(i) + ".bin");
    std::string data(fs::file_size(path), '\0');
    for (char& c : data) c = static_cast<char>(random());
    moor::testing::write_file(path, data);
  }
}

moor::snapshot::SnapshotArchive snapshot(const fs::path& root, const fs::path& out,
                                         const std::optional<std::string>& base) {
  LocalFolderSource source(root);
  moor::snapshot::SnapshotProgress progress;
  auto archive = moor::snapshot::create_snapshot_archive(source, "bench", moor::SourceKind::Local, out,
                                                         moor::Uuid::random().to_string(), base, progress,
                                                         moor::source::archive_check_table());
  if (!archive) fail("snapshot failed: " + archive.error().text());
  if (base && !archive->manifest.base_id) std::fprintf(stderr, "the incremental archive was not kept\n");
  return std::move(archive).value();
}

// Our full job into `out`, which holds nothing else afterwards.
Run our_full_job(const fs::path& root, const fs::path& out) {
  fs::remove_all(out);
  fs::create_directories(out);
  return in_child([&] { snapshot(root, out, std::nullopt); });
}

Run tar_and_sync(const fs::path& root, const fs::path& out) {
  fs::remove_all(out);
  fs::create_directories(out);
  const fs::path tar = out / "peer.tar";
  return peer("tar -cf " + quoted(tar) + " -C " + quoted(root) + " . && sync " + quoted(tar));
}

void bench_full_verify_incremental(const fs::path& work, int rounds, double scale) {
  const auto files = static_cast<std::uint64_t>(10000 * scale);
  const std::uint64_t size = (std::uint64_t{1} << 30) / 10000;
  const fs::path root = work / "tree";
  make_tree(root, files, [&](std::uint64_t) { return size; });
  const fs::path out = work / "out";
  if (wanted("full")) {
    compare(
        "full", "tar -cf && sync", rounds, files, [&] { return our_full_job(root, out); },
        [&] { return tar_and_sync(root, out / "peer"); });
  }
  if (!wanted("verify") && !wanted("incremental")) return;
  const fs::path base_folder = work / "base";
  fs::create_directories(base_folder);
  const moor::snapshot::SnapshotArchive base = snapshot(root, base_folder, std::nullopt);
  if (wanted("verify")) {
    compare(
        "verify", "openssl sha256", rounds, files,
        [&] {
          return in_child([&] {
            const auto& checks = moor::source::archive_check_table();
            if (!moor::snapshot::check_snapshot_archive(base.path, nullptr, std::nullopt, checks)) {
              fail("verify failed");
            }
          });
        },
        [&] { return peer("openssl sha256 " + quoted(base.path) + " > /dev/null"); });
  }
  if (wanted("incremental")) {
    change_one_percent(root, files);
    compare(
        "incremental", "our full job", rounds, files,
        [&] {
          // Like the full job's, the last run's archive goes before the timing starts.
          for (const auto& entry : fs::directory_iterator(base_folder)) {
            if (entry.path() != base.path) fs::remove(entry.path());
          }
          return in_child([&] { snapshot(root, base_folder, base.manifest.id); });
        },
        [&] { return our_full_job(root, out); });
  }
}

// Resizes one old file in ten: half of them grow, half shrink.
void resize_one_in_ten(const fs::path& root, std::uint64_t count) {
  std::mt19937_64 random(11);
  for (std::uint64_t i = 0; i < count; i += 10) {
    const fs::path path = root / ("d" + std::to_string(i % 100)) / ("file-" + std::to_string(i) + ".bin");
    const std::uintmax_t size = fs::file_size(path);
    std::string data(i % 20 == 0 ? size + 8192 : size / 2, '\0');
    for (char& c : data) c = static_cast<char>(random());
    moor::testing::write_file(path, data);
  }
}

void bench_incremental_new(const fs::path& work, int rounds, double scale) {
  const auto old_files = static_cast<std::uint64_t>(1000 * scale);
  const fs::path root = work / "grown";
  make_tree(root, old_files, [](std::uint64_t) { return 100 * 1024; });
  const fs::path base_folder = work / "base-new";
  fs::create_directories(base_folder);
  const moor::snapshot::SnapshotArchive base = snapshot(root, base_folder, std::nullopt);
  const auto half = static_cast<std::uint64_t>(static_cast<double>(std::uint64_t{1} << 29) * scale);
  constexpr std::uint64_t kLarge = 16 * 1024 * 1024;
  constexpr std::uint64_t kSmall = 128 * 1024;
  make_tree(root / "new-large", half / kLarge, [](std::uint64_t) { return kLarge; });
  make_tree(root / "new-small", half / kSmall, [](std::uint64_t) { return kSmall; });
  resize_one_in_ten(root, old_files);
  const fs::path out = work / "out-new";
  compare(
      "incremental-new", "our full job", rounds, old_files + half / kLarge + half / kSmall,
      [&] {
        for (const auto& entry : fs::directory_iterator(base_folder)) {
          if (entry.path() != base.path) fs::remove(entry.path());
        }
        return in_child([&] { snapshot(root, base_folder, base.manifest.id); });
      },
      [&] { return our_full_job(root, out); });
  fs::remove_all(root);
  fs::remove_all(out);
  fs::remove_all(base_folder);
}

void bench_small(const std::string& name, std::uint64_t count, const fs::path& work, int rounds, double scale) {
  const auto files = static_cast<std::uint64_t>(static_cast<double>(count) * scale);
  const fs::path root = work / name;
  make_tree(root, files, [](std::uint64_t i) { return 1024 + (i * 7919) % 7169; });
  const fs::path out = work / ("out-" + name);
  compare(
      name, "tar -cf && sync", rounds, files, [&] { return our_full_job(root, out); },
      [&] { return tar_and_sync(root, out / "peer"); });
  fs::remove_all(root);
  fs::remove_all(out);
}

void bench_million(const fs::path& work, double scale) {
  const auto files = static_cast<std::uint64_t>(1000000 * scale);
  const fs::path root = work / "million";
  make_tree(root, files, [](std::uint64_t) { return 0; });
  // A listing past the file limit of an archive ends with its refusal: what
  // counts then is the memory it took on the way.
  const Run run = in_child([&] {
    LocalFolderSource source(root);
    std::uint64_t found = 0;
    const auto listing = source.list_source_files([&](std::uint64_t n) { found = n; });
    std::printf("%-12s listing of %llu files: %s\n", "million", static_cast<unsigned long long>(files),
                listing ? "listed" : listing.error().text().c_str());
    std::fflush(stdout);
    g_child_count = static_cast<double>(listing ? listing->files.size() + listing->excluded.size() : found);
  });
  const double baseline = in_child([] {}).peak_mib;
  // The listing stops at the archive's file limit: what it held, it held for
  // the entries listed until then.
  std::printf("%-12s ours %8.3f s  peak ours %7.1f MiB (%4.0f B per listed entry, %.0f listed)\n", "million",
              run.seconds, run.peak_mib,
              std::max(0.0, run.peak_mib - baseline) * 1048576.0 / std::max(1.0, run.count), run.count);
}

}  // namespace

int main() {
  const int rounds = std::max(1, static_cast<int>(env_number("MOOR_BENCH_ROUNDS", 3)));
  const double scale = env_number("MOOR_BENCH_SCALE", 1.0);
  moor::testing::TempDir work("moor-archive-path-bench-");
  g_work = work.path();
  std::printf("archive path, %d alternating rounds, scale %.3g, data in %s\n", rounds, scale, work.path().c_str());
  std::fflush(stdout);
  if (wanted("full") || wanted("verify") || wanted("incremental"))
    bench_full_verify_incremental(work.path(), rounds, scale);
  if (wanted("incremental-new")) bench_incremental_new(work.path(), rounds, scale);
  if (wanted("small")) bench_small("small", 100000, work.path(), rounds, scale);
  if (wanted("small-30k")) bench_small("small-30k", 30000, work.path(), rounds, scale);
  if (wanted("million")) bench_million(work.path(), scale);
  return 0;
}

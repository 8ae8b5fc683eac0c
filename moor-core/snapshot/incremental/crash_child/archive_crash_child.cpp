// The child of the crash test: writes one archive (incremental on a base when
// one is named) and stops dead at a chosen point so the parent can kill it.
//
//   archive_crash_child SOURCE ARCHIVES SNAPSHOT_ID BASE_ID|- STOP_AT any-thread|job-thread
//
// Points are counted: every read of source data during the assembly, every
// checkpoint of the incremental copy, every stage of the step. With
// "any-thread" the files are read where the local folder's files are (the
// incremental's window reads them on its own threads, so points of reads
// come in no fixed order); with "job-thread" every file is read on the job's
// thread, in a fixed order. At point STOP_AT (1-based) the child writes
// "stop" to its standard output and waits to be killed, whichever thread
// reached it; with STOP_AT beyond the last point it finishes and writes
// "points N elsewhere M" (M: the reads made on threads other than the job's).
// Exit status 2 for a failed step.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "moor-core/cancel/cancel_token.h"
#include "moor-core/snapshot/incremental/snapshot_step.h"
#include "moor-core/snapshot/local_folder_source.h"

namespace {

using namespace moor;
using namespace moor::snapshot;

std::atomic<unsigned long> g_points = 0;
unsigned long g_stop_at = 0;
bool g_any_thread = true;
std::thread::id g_job_thread;
std::atomic<unsigned long> g_reads_elsewhere = 0;

void point() {
  if (g_points.fetch_add(1) + 1 != g_stop_at) return;
  static constexpr char kStop[] = "stop\n";
  (void)!::write(STDOUT_FILENO, kStop, sizeof kStop - 1);
  for (;;) ::pause();
}

class CountingReader final : public SourceFileReader {
 public:
  explicit CountingReader(std::unique_ptr<SourceFileReader> inner) : m_inner(std::move(inner)) {}
  Result<std::size_t> read(std::span<std::byte> buffer) override {
    if (std::this_thread::get_id() != g_job_thread) g_reads_elsewhere.fetch_add(1);
    point();
    return m_inner->read(buffer);
  }
  Result<void> finish() override { return m_inner->finish(); }
  [[nodiscard]] bool reads_on_any_thread() const override { return g_any_thread && m_inner->reads_on_any_thread(); }

 private:
  std::unique_ptr<SourceFileReader> m_inner;
};

class CountingSource final : public LocalFolderSource {
 public:
  using LocalFolderSource::LocalFolderSource;
  Result<std::unique_ptr<SourceFileReader>> open_source_file(const SourceFile& file) override {
    auto inner = TRY(LocalFolderSource::open_source_file(file));
    return std::unique_ptr<SourceFileReader>(std::make_unique<CountingReader>(std::move(inner)));
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7 || (std::string(argv[6]) != "any-thread" && std::string(argv[6]) != "job-thread")) {
    std::fprintf(stderr,
                 "usage: archive_crash_child SOURCE ARCHIVES SNAPSHOT_ID BASE_ID|- STOP_AT any-thread|job-thread\n");
    return 64;
  }
  g_stop_at = std::strtoul(argv[5], nullptr, 10);
  g_any_thread = std::string(argv[6]) == "any-thread";
  g_job_thread = std::this_thread::get_id();
  const std::string base = argv[4];
  CountingSource source(argv[1]);
  SnapshotProgress progress;
  SnapshotStepOptions options;
  options.incremental.checkpoint = []() -> Result<void> {
    point();
    return check_cancelled();
  };
  options.observer = [](SnapshotStage) { point(); };
  CancelScope scope(CancelToken::create());
  // The profile of the test fixture's archives (test::kProfile), so that the base it made serves.
  auto made = create_snapshot_archive(source, "profile-1", SourceKind::Local, argv[2], argv[3],
                                      base == "-" ? std::nullopt : std::optional<std::string>(base), progress,
                                      format_checks_only(), options);
  if (!made) {
    std::fprintf(stderr, "%s\n", made.error().report().c_str());
    return 2;
  }
  std::printf("points %lu elsewhere %lu\n", g_points.load(), g_reads_elsewhere.load());
  return 0;
}

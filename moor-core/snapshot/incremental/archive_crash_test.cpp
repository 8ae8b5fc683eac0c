// A writer killed at any point never leaves a broken archive under a final
// name: a child process writes an incremental archive and is killed with
// SIGKILL at points chosen from a seed (MOOR_CRASH_SEED, else a fixed one),
// once with the unchanged files read on the incremental window's threads (as
// a local folder's are) and once with all of them read on the job's thread;
// afterwards every "<id>.tar" in the archive folder must pass verification.
// Only staging files (".quillmoor-backup-…tmp", removed by the start-up
// recovery) may be left beside them.
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "moor-core/platform/child_process.h"
#include "moor-core/snapshot/archive_reader.h"
#include "moor-core/snapshot/incremental/snapshot_step_fixture.h"

namespace moor::snapshot {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kRuns = 20;
constexpr std::uint32_t kDefaultSeed = 20240611;

std::uint32_t crash_seed() {
  const char* text = std::getenv("MOOR_CRASH_SEED");
  return text != nullptr ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)) : kDefaultSeed;
}

// How one run of the child ended.
struct ChildRun {
  bool killed = false;
  std::string output;
};

class ArchiveCrashTest : public test::SnapshotStepFixture {
 protected:
  // Runs the child writing an archive on `base` into `folder`, reading where
  // `mode` says ("any-thread" or "job-thread"); kills it when it reports that
  // it reached point `stop_at`.
  ChildRun run_child(const fs::path& folder, const std::string& base, unsigned long stop_at,
                     const std::string& mode) {
    platform::ChildSpec spec;
    spec.program = MOOR_ARCHIVE_CRASH_CHILD;
    spec.args = {m_source.string(), folder.string(), Uuid::random().to_string(), base, std::to_string(stop_at), mode};
    spec.stderr_mode = platform::ChildOutput::Pipe;
    auto child = platform::ChildProcess::spawn(spec);
    EXPECT_TRUE(child) << child.error().report();
    if (!child) return {};
    platform::FileHandle out = child->take_stdout();
    ChildRun run;
    std::array<std::byte, 256> buffer{};
    for (;;) {
      auto got = out.read_some(buffer);
      if (!got || *got == 0) break;
      run.output.append(reinterpret_cast<const char*>(buffer.data()), *got);
      if (run.output == "stop\n") {
        EXPECT_TRUE(child->kill());
        run.killed = true;
        break;
      }
    }
    auto exit = child->wait();
    EXPECT_TRUE(exit);
    if (exit && run.killed) {
      EXPECT_EQ(exit->signal, SIGKILL);
    } else if (exit) {
      EXPECT_TRUE(exit->success()) << run.output;
    }
    return run;
  }

  // Every final name in the folder holds an archive that verifies; anything
  // else is a staging file. Returns the final names.
  std::vector<std::string> check_folder(const fs::path& folder) {
    std::vector<std::string> finals;
    for (const std::string& name : test::names_in(folder)) {
      if (name.ends_with(".tar")) {
        auto verified = check_snapshot_archive(folder / name, nullptr, std::nullopt, format_checks_only());
        EXPECT_TRUE(verified) << name << ": " << verified.error().report();
        finals.push_back(name);
      } else {
        EXPECT_TRUE(name.starts_with(".quillmoor-backup-") && name.ends_with(".tmp")) << name;
      }
    }
    return finals;
  }
};

TEST_F(ArchiveCrashTest, KilledWriterLeavesNoBrokenArchiveUnderAFinalName) {
  const std::uint32_t seed = crash_seed();
  SCOPED_TRACE("MOOR_CRASH_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  // 24 files from empty to 200 KB, so kills land inside files and between them.
  for (int i = 0; i < 24; ++i) {
    const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 200000)(random);
    put("dir" + std::to_string(i % 3) + "/file-" + std::to_string(i), std::string(size, static_cast<char>('a' + i)));
  }
  const Manifest base = made();
  put("dir0/file-0", "changed");
  put("dir1/file-new", std::string(150000, 'n'));

  for (const std::string mode : {"any-thread", "job-thread"}) {
    SCOPED_TRACE(mode);
    // A run without a kill counts the points and ends in a good incremental
    // archive; it says how many reads were made off the job's thread.
    const fs::path whole = m_dir / ("whole-" + mode);
    fs::create_directories(whole);
    fs::copy_file(m_archives / (base.id + ".tar"), whole / (base.id + ".tar"));
    const ChildRun full_run = run_child(whole, base.id, ~0UL, mode);
    unsigned long points = 0;
    unsigned long elsewhere = 0;
    ASSERT_EQ(std::sscanf(full_run.output.c_str(), "points %lu elsewhere %lu", &points, &elsewhere), 2)
        << full_run.output;
    ASSERT_GT(points, 20U);
    if (mode == "any-thread") {
      EXPECT_GT(elsewhere, 0U);
    } else {
      EXPECT_EQ(elsewhere, 0U);
    }
    ASSERT_EQ(check_folder(whole).size(), 2U);
    for (const std::string& name : test::names_in(whole)) {
      if (name == base.id + ".tar") continue;
      auto made = check_snapshot_archive(whole / name, nullptr, std::nullopt, format_checks_only());
      ASSERT_TRUE(made) << made.error().report();
      EXPECT_EQ(made->manifest.base_id, base.id);  // an incremental archive on the base
    }

    // The seeded runs, then the last two points: the stage after the token
    // was finished (killed before the move: no new archive) and the one after
    // the move (the new archive is complete).
    std::vector<unsigned long> stops;
    for (unsigned run = 0; run < kRuns; ++run) {
      stops.push_back(std::uniform_int_distribution<unsigned long>(1, points)(random));
    }
    stops.push_back(points - 1);
    stops.push_back(points);
    for (unsigned run = 0; run < stops.size(); ++run) {
      const unsigned long stop_at = stops[run];
      SCOPED_TRACE("run " + std::to_string(run) + ", killed at point " + std::to_string(stop_at));
      const fs::path folder = m_dir / ("run-" + mode + "-" + std::to_string(run));
      fs::create_directories(folder);
      fs::copy_file(m_archives / (base.id + ".tar"), folder / (base.id + ".tar"));
      const ChildRun child = run_child(folder, base.id, stop_at, mode);
      EXPECT_TRUE(child.killed) << child.output;
      const auto finals = check_folder(folder);
      EXPECT_TRUE(std::find(finals.begin(), finals.end(), base.id + ".tar") != finals.end());
      if (stop_at == points - 1) {
        EXPECT_EQ(finals.size(), 1U);
      }
      if (stop_at == points) {
        EXPECT_EQ(finals.size(), 2U);
      }
    }
  }
}

}  // namespace
}  // namespace moor::snapshot
